#pragma once

// What a program of the suite does first, so that nothing it leaves behind tells others more than
// they may know.

// Files and folders the program makes are its user's alone (umask 077: files 0600, folders 0700).
void RestrictNewFileModes();

// Blanks the values of the sign-on's password arguments ("passwort=…", any case) in the process's
// own argument memory: the process list (/proc/<pid>/cmdline, ps) shows them no longer. argv as
// main received it, before Qt took its own options out; called once the arguments were read.
void HidePasswordArguments(int argc, char **argv);
