// The wait of a "press any key" prompt.
#pragma once

// Waits for one key press. An extended key comes as 0 and its scan code; both
// are taken, so the scan code cannot answer the next wait.
void WaitForKey();
