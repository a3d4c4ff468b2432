/*
 * Turns a load report into ready-made texts; a failed load fills only the line, a clean one only
 * what was found.
 */
#include "platform/native/tune_words.h"

#include "platform/files/output_file.h"

namespace platform::native {

TuneWords tune_words(const kit::LoadReport& report, std::string_view file,
                     std::string_view folder) {
  TuneWords words;
  const std::string name = files::printable(file);
  const std::string where = name + " in " + files::printable(folder);
  if (!report.ok()) {
    words.line = "musicdisk: cannot open " + where + ": " + report.reason();
    return words;
  }
  // Set ahead of the doubt check, so a file that loaded with a doubt has it too.
  words.found = name + ": " + report.found();
  if (std::string doubt = report.doubt(); !doubt.empty()) {
    words.line = "musicdisk: " + where + ": " + doubt + "; it played what could be read";
    words.title = name + ": " + doubt;
  }
  return words;
}

}  // namespace platform::native
