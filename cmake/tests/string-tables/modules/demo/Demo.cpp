// A plug-in with a table of its own.
const char* kDemo = "$$$/Demo=Demo";
