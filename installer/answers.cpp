// Answers by name (answers.h): the answer file is checked as a whole before anything
// happens; then each time the dialog waits for a key, the answer to its question is
// typed, the value followed by blanks to the end of the field (so that nothing of the
// text shown before stays) and Enter.
#include "installer/answers.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "installer/record.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/pieces.h"
#include "platform/runtime.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "text/text.h"

namespace installer::answers {
namespace {

constexpr std::size_t kTargetLength = 64;  // field 1
// Lies outside the dialog states handled here (2 to 18), so a target question in `lastQuestion`
// cannot be mistaken for a state.
constexpr int kField1 = 1000;              // the question of field 1, whatever the state

// `values` is only quoted in messages; CheckedValue decides what is taken, so a change to one
// needs the same change in the other.
struct Names {
  std::string_view name;
  std::string_view values;  // for messages
};
// Names stand in capitals because Known compares exactly and ParseLine capitalises what it read. A
// further name also needs a case in CheckedValue and QuestionName, and a place in ParseLine's
// message, which spells the list out.
constexpr std::array<Names, 6> kNames = {{
    {"TARGET", "a directory of at most 64 characters"},
    {"OVERWRITE", "J or N"},
    {"CHART", "SKR03, SKR04, IKR or none"},
    {"BALANCE", "J or N"},
    {"YEAR", "the last two digits of the first bookkeeping year (93)"},
    {"PRINTER", "J or N"},
}};

struct AnswersState {
  bool active = false;
  AnswerFile file;
  std::set<std::string> used;  // the names whose answers were typed
  int lastQuestion = -1;       // kField1 or the DialogState of the question answered last
};

AnswersState answering;

// Points into the constant table, so the result stays valid; null for an unknown name.
// CheckComplete and FieldAnswer use the result unchecked because they pass names from the table.
const Names* Known(const std::string& name) {
  for (const Names& n : kNames) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

// The value as the dialog takes it, or "" when it takes no such value.
std::string CheckedValue(const std::string& name, const std::string& value) {
  const std::string upper = cp437::AsciiUpper(value);
  if (name == "TARGET") return value.size() <= kTargetLength ? value : "";
  if (name == "CHART") {
    for (std::string_view chart : {"SKR03", "SKR04", "IKR"}) {
      if (upper == chart) return upper;
    }
    return upper == "NONE" ? "none" : "";
  }
  if (name == "YEAR") {
    const bool digits = !value.empty() && value.size() <= 2 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    return digits && value.find_first_not_of('0') != std::string::npos ? value : "";
  }
  return upper == "J" || upper == "N" ? upper : "";
}

host::Result<> ParseLine(const std::string& line, int number, AnswerFile& file) {
  const std::string where = "line " + std::to_string(number) + ": ";
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) {
    return host::Fail(where + "\"" + line + "\" is no line NAME = VALUE");
  }
  const std::string name =
      cp437::AsciiUpper(pieces::Trim(std::string_view(line).substr(0, equals)));
  const std::string value(pieces::Trim(std::string_view(line).substr(equals + 1)));
  const Names* known = Known(name);
  if (known == nullptr) {
    return host::Fail(where + "unknown name \"" +
                      std::string(pieces::Trim(std::string_view(line).substr(0, equals))) +
                      "\" (the names are TARGET, OVERWRITE, CHART, BALANCE, YEAR, PRINTER)");
  }
  if (const auto given = file.named.find(name); given != file.named.end()) {
    return host::Fail(where + name + " is given twice (first on line " +
                      std::to_string(given->second.line) + ")");
  }
  if (value.empty()) {
    return host::Fail(where + name + " has no value: the dialog takes " +
                      std::string(known->values));
  }
  // A control character would be typed as its key (Esc leaves the dialog, CR ends the
  // field early): no value holds one.
  const auto control = std::find_if(value.begin(), value.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
  });
  if (control != value.end()) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto code = static_cast<unsigned char>(*control);
    return host::Fail(where + name + ": a control character (" + kHex[code >> 4] + kHex[code & 15] +
                      " hex) in the value; the dialog takes " + std::string(known->values));
  }
  const std::string checked = CheckedValue(name, value);
  if (checked.empty()) {
    return host::Fail(where + name + " = " + value + ": the dialog takes " +
                      std::string(known->values));
  }
  file.named[name] = {checked, number};
  return {};
}

// The names every run of the program asks for.
host::Result<> CheckComplete(bool isUpdate, const AnswerFile& file) {
  std::vector<std::string_view> needed = {"TARGET", "YEAR", "PRINTER"};
  if (!isUpdate) {
    needed.push_back("CHART");
    const auto chart = file.named.find("CHART");
    if (chart != file.named.end() && chart->second.value != "none") needed.push_back("BALANCE");
  }
  for (std::string_view name : needed) {
    if (!file.named.contains(std::string(name))) {
      return host::Fail("no line " + std::string(name) + " = " +
                        std::string(Known(std::string(name))->values) +
                        ", and the dialog asks for it");
    }
  }
  return {};
}

// Takes the path from `answering`, which Start therefore fills before parsing. Callers rely on it
// never returning: FieldAnswer dereferences the answer after the check and has no return in its
// default case.
[[noreturn]] void Refuse(const std::string& text) {
  record::Settle(record::Result::kAnswers, "VOK_ANSWERS " + answering.file.path + ", " + text);
  installer::EndProgram();
}

const Answer* Given(std::string_view name) {
  const auto it = answering.file.named.find(std::string(name));
  return it == answering.file.named.end() ? nullptr : &it->second;
}

// The text of a screen row, blanks trimmed.
std::string ScreenRow(int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    const std::uint8_t cell =
        screen::state.shadow[static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2)];
    text.push_back(cell == 0 ? ' ' : static_cast<char>(cell));  // 0 shows as a blank
  }
  return text::TrimBlanks(text);
}

// What the dialog said when it asked the same question again: the message line, or
// the message area's reason for a directory it refused.
std::string RefusalReason(int question) {
  const int dialogState = static_cast<int>(installer::state.DialogState);
  if (question == kField1 && dialogState >= 16 && dialogState <= 18) return ScreenRow(13);
  const std::string line = ScreenRow(25);
  return line.empty() ? "the dialog asks again" : line;
}

// Characters typed as they are: "<" is the one that the key notation writes by name.
std::string Typed(std::string_view value) {
  std::string keys;
  // Going byte by byte cannot split a character wrongly: in UTF-8 the bytes of a longer sequence
  // are all 128 or more, so none equals "<". "A<B" becomes "A<lt>B".
  for (const char c : cp437::ToUtf8(value))
    keys += c == '<' ? std::string("<lt>") : std::string(1, c);
  return keys;
}

// Blanks are counted from the code page 437 value, one byte per character, not from the key
// notation, which can be longer. "93" in a field of 4 gets two blanks; a value that fills the
// field gets none.
std::string TypedAnswer(const Answer& answer, std::size_t fieldLength) {
  const std::size_t blanks =
      fieldLength > answer.value.size() ? fieldLength - answer.value.size() : 0;
  return Typed(answer.value) + std::string(blanks, ' ') + "<Enter>";
}

std::string YesIf(bool yes) {
  return yes ? "J<Enter>" : "N<Enter>";
}

std::string FieldAnswer(int dialogState) {
  const fields::FieldEntry& field = fields::state.table[fields::state.CurrentField];
  const std::string name = QuestionName();
  const Answer* answer = name.empty() ? nullptr : Given(name);
  if (!name.empty() && answer == nullptr) {
    Refuse("the dialog asks " + QuestionTopic() + " (" + name + " = " +
           std::string(Known(name)->values) + "), and the file does not answer");
  }
  if (answer != nullptr) answering.used.insert(name);
  if (fields::state.CurrentField == 1) return TypedAnswer(*answer, field.length);
  const bool update = installer::state.IsUpdate;
  switch (dialogState) {
    case 2:
      return update ? "<Enter>" : YesIf(answer->value == "J");
    case 3:
    case 12:
      return "<Enter>";
    case 4:  // another drive: the file names one target
    case 8:  // another try after a copy error: it would fail the same way
      return "N<Enter>";
    case 5:
      return YesIf(answer->value != "none");
    case 6:
      return YesIf(answer->value == "SKR03");
    case 7:
      return YesIf(answer->value == "SKR04");
    case 13:
      return YesIf(answer->value == "IKR");
    case 9:
      return TypedAnswer(*answer, field.length);
    case 14:
    case 10:
      return YesIf(answer->value == "J");
    default:
      Refuse("the dialog waits for a key in a state (" + std::to_string(dialogState) +
             ") that no answer is for");
  }
}

// AskForDiskette moves CurrentFile on only after its ReadLn, so during the prompt it still stands
// on the ":" line. The range check matters because CurrentFile is FileCount + 1 after the last
// copy.
bool AtDisketteLine() {
  const auto& s = installer::state;
  return s.CurrentFile >= 1 && s.CurrentFile <= std::min(s.FileCount, installer::kMaxFiles) &&
         s.FileTable[static_cast<std::size_t>(s.CurrentFile)].starts_with(':');
}

}  // namespace

host::Result<> Parse(std::string_view text, bool isUpdate, AnswerFile& file) {
  const std::vector<std::string_view> lines = pieces::Split(text, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line(pieces::Trim(lines[i]));
    if (line.empty() || line.front() == '#') continue;
    if (host::Result<> taken = ParseLine(line, static_cast<int>(i) + 1, file); !taken) {
      return taken;
    }
  }
  return CheckComplete(isUpdate, file);
}

void Start() {
  std::string hostPath, text;
  if (!runtime::AnswerFile(hostPath, text)) return;
  answering = AnswersState{};
  answering.file.path = cp437::FromUtf8(hostPath);
  record::NoteAnswerFile(hostPath);
  if (const host::Result<> parsed = Parse(text, installer::state.IsUpdate, answering.file);
      !parsed) {
    Refuse(parsed.Error());
  }
  answering.active = true;
  keyboard::SetKeySupplier([](bool line) { return Keys(line); });
}

bool Active() {
  return answering.active;
}

// Line input leaves `lastQuestion` alone, so several diskette prompts in a row are not taken for a
// repeated question.
std::string Keys(bool line) {
  if (line) {
    // A diskette prompt waits for Enter after the next diskette went in; any other
    // line is a notice of the database engine, taken note of with Enter.
    if (!AtDisketteLine()) return "<Enter>";
    // The swap comes before Enter, which ends the wait and lets copying go on. With the source
    // drive "A:" the keys are "<Swap A><Enter>".
    return "<Swap " + installer::state.SourceDrive.substr(0, 1) + "><Enter>";
  }
  const int dialogState = static_cast<int>(installer::state.DialogState);
  const int question = fields::state.CurrentField == 1 ? kField1 : dialogState;
  // Only an immediate repeat counts as a refusal; another question in between clears it. Field 1
  // counts as the same question even if the dialog state changed meanwhile.
  if (question == answering.lastQuestion) {
    // For a screen without a name Given finds nothing, and the message leaves out the line and
    // value.
    const std::string name = QuestionName();
    const Answer* answer = Given(name);
    Refuse((answer != nullptr ? "line " + std::to_string(answer->line) + ": " + name + " = " +
                                    answer->value + ": "
                              : std::string()) +
           "the dialog refuses the answer: " + RefusalReason(question));
  }
  answering.lastQuestion = question;
  return FieldAnswer(dialogState);
}

std::string Unused() {
  std::string unused;
  if (!answering.active) return unused;
  for (const auto& [name, answer] : answering.file.named) {
    if (answering.used.contains(name)) continue;
    unused += (unused.empty() ? "" : ", ") + name + " (line " + std::to_string(answer.line) + ")";
  }
  return unused;
}

// Field 1 is tested before the state, as in Keys and FieldAnswer. "" tells FieldAnswer to use
// fixed keys instead of the file.
std::string QuestionName() {
  if (fields::state.CurrentField == 1) return "TARGET";
  switch (static_cast<int>(installer::state.DialogState)) {
    case 2:
      return installer::state.IsUpdate ? "" : "OVERWRITE";
    case 5:
    case 6:
    case 7:
    case 13:
      return "CHART";
    case 14:
      return "BALANCE";
    case 9:
      return "YEAR";
    case 10:
      return "PRINTER";
    default:
      return "";
  }
}

std::string QuestionTopic() {
  if (fields::state.CurrentField == 1) return "the installation directory";
  switch (static_cast<int>(installer::state.DialogState)) {
    case 2:
      return installer::state.IsUpdate ? "no database in the directory"
                                       : "whether to overwrite the existing installation";
    case 3:
      return "not enough free space";
    case 4:
      return "another drive";
    case 5:
      return "whether to take a supplied chart";
    case 6:
      return "whether to take SKR03";
    case 7:
      return "whether to take SKR04";
    case 13:
      return "whether to take IKR";
    case 14:
      return "whether to load the balance structure";
    case 8:
      return "whether to try the copy again";
    case 9:
      return "the first bookkeeping year";
    case 10:
      return "whether to set up another printer";
    case 12:
      return "aborted";
    default:
      return "state " + std::to_string(static_cast<int>(installer::state.DialogState));
  }
}

}  // namespace installer::answers
