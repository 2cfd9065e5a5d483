// Texts of a tree whose tables fell behind the code.
const char* kKept = "$$$/Kept=Kept";
const char* kChanged = "$$$/Changed=Set all to: ";
const char* kNew = "$$$/New=New";
// Escapes are read as the compiler reads them: the table's own characters match.
const char* kQuoted = "$$$/Quoted=\u201C^0\u201D \"x\"\t\x41";
