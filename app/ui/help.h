#pragma once
// Where the program's help is: the README installed beside it (<prefix>/share/doc/zorvane), or in a
// build tree the source folder's README; the texts of Help > About and Help > Help File name it.

// The README's full path, or "" when neither place has one (the texts then name the man page).
const char *HelpReadmePath();
const char *HelpAboutText();
const char *HelpFileText();
