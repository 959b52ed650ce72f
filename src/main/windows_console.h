#pragma once

// Windows: the program is a windowed one, so that a double-click opens no
// console window beside the show. Started from a console, it still writes
// there: standard output and standard error, unless the parent redirected
// them into a file or a pipe, are joined to the parent's console.
void use_parent_console();
