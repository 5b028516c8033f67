// One run per cable: a tty is held exclusively while a run uses it. TIOCEXCL
// refuses further opens (except to root), and an advisory lock, which every
// run asks for, stops root's runs too.
#pragma once

namespace machine {

// Takes the tty behind fd; 0 on success, else the errno value of the step
// that failed (EBUSY when another program holds the tty).
int HoldTtyExclusively(int fd);
// Lets other programs open the tty again (the lock goes with the close).
void LetTtyGo(int fd);

}  // namespace machine
