// Texts of a tree whose tables fell behind the code.
const char* kKept = "$$$/Kept=Kept";
const char* kChanged = "$$$/Changed=Set all to: ";
const char* kNew = "$$$/New=New";
