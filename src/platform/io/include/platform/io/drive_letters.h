// A drive's number and its letter, 1 = A: what every wing that names a drive to the user shares.
#pragma once

// 1 to 26 for a letter A to Z or a to z, else 0.
inline int drive_of_letter(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}
// The letter of a drive, 1 = A.
inline char drive_letter(int drive) {
    return static_cast<char>('A' + drive - 1);
}
