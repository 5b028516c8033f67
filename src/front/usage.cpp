#include "front/usage.h"

#include <string>

#include "display/wait_for_key.h"
#include "platform/console.h"

namespace {

// Three lines of the text end with the check mark of code page 437.
constexpr const char* kCheck = "\xFB";

}  // namespace

void WaitNextScreen() {
  EndLine();
  WriteLine("Press any key for next screen");
  WaitForKey();
  EndLine();
}

void ShowUsage() {
  WriteLine("  Usage :");
  WriteLine("    Kavik-TI [command] <swithces> [name1 name2 .. namex] <@file>");
  EndLine();
  WriteLine("    note command is the only mandatory part, and cannot be included");
  WriteLine("    in an include file, this limit may be removed at a later stage");
  EndLine();
  WriteLine("  NOTE : CASE IS IMPORTANT IN VAR NAMES");
  EndLine();
  WriteLine("    x  : send data to calc ( name1 = filename to send, with extension");
  WriteLine(std::string("         namex = either num or name of var to send ") + kCheck);
  WriteLine(std::string("    d  : get directory from calculator or file ( specify name ) ") +
            kCheck);
  WriteLine("    r  : receive data from calc ( name1 = filename to save to with extension");
  WriteLine(
      std::string("         namex no or name of var to get from ( same no/name as in dir ) ") +
      kCheck);
  WriteLine("    rc : receive data in compatible mode ( 64k limit, normal format ) (?)");
  WriteLine("    s  : get screen from calc");
  WriteLine("    v  : view the variables of files ( name1 = filename, namex as for x )");
  WriteLine("    m  : manage data files mode, use with following switches");
  WaitNextScreen();
  WriteLine("      -g  : Group listed files into name1");
  WriteLine("      -u  : Ungroup files from name1");
  WriteLine("      -gu : Update name1 with listed files");
  WriteLine("      -d  : Delete listed vars from name1");
  WriteLine("      -e  : Export vars of name1 to .csv, .png and .txt files");
  WriteLine("      -i  : Make name1 from .csv, .png, .txt files and NAME=VALUE");
  EndLine();
  WriteLine("       NOTE : only the last specified manage option will be heeded");
  EndLine();
  WaitNextScreen();
  WriteLine("    General Switches :");
  EndLine();
  WriteLine("      -s   : sort data in ascending order");
  WriteLine("      -sd  : sort datain descending prder");
  WriteLine("      -c   : make sorts case sensitive");
  WriteLine("      -a   : autodetect linkport");
  EndLine();
  EndLine();
  WriteLine(std::string("    E-Mail me with any queries/suggestions at ") + kContactAddress);
  WriteLine("      for heavens sake please e-mail me if only to say you use the dang thing!");
}
