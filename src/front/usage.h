// The usage text shown for a help request: three screens with a key wait
// between them.
#pragma once

// The contact address of the usage text's last lines.
inline constexpr const char* kContactAddress = "kavik-ti@users.noreply.example";

void ShowUsage();
// Ends the line, asks for a key, takes it and ends the line again.
void WaitNextScreen();
