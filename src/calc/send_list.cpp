#include "calc/send_list.h"

// Allocated by the configuration step after the command line is parsed.
std::unique_ptr<SendListBlock> SendList;
