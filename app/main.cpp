// Placeholder entry; the application object's run loop replaces it.
int main() { return 0; }
