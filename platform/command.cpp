// The command interpreter's batch files: one command or a batch file carried out line
// by line, with the internal commands that the installer's batch files use.
#include "platform/command.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/internal/drives.h"
#include "platform/runtime.h"

namespace command {
namespace {

using Report = std::function<void(const std::string&)>;

struct Batch {
  bool active = false;
  std::string name;  // DOS path, for reports
  std::vector<std::string> lines;
  std::vector<std::string> arguments;  // %0 (the batch file's name) to %9
  std::size_t next = 0;
};

struct Context {
  Batch batch;
  Outcome outcome;
  const Report& report;
  std::string where;  // "VOKFB.BAT line 3: " while a batch line runs

  void Fail(const std::string& text) {
    ++outcome.failedLines;
    report(where + text);
  }
};

std::pair<std::string, std::string> NameParts(std::string_view name) {
  const std::string upper = drives::DosUpper(name);
  const std::size_t dot = upper.find('.');
  if (dot == std::string::npos) return {upper, ""};
  return {upper.substr(0, dot), upper.substr(dot + 1)};
}

bool PartMatches(std::string_view text, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;  // any character, or none at the end
    if (i >= text.size() || pattern[i] != text[i]) return false;
  }
  return text.size() <= pattern.size();
}

std::string RenamedPart(std::string_view source, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      if (i < source.size()) out += source.substr(i);
      break;
    }
    if (pattern[i] != '?') {
      out.push_back(pattern[i]);
    } else if (i < source.size()) {
      out.push_back(source[i]);
    }
  }
  return out;
}

// "C:\VOKFB\*.BLD" as the directory "C:\VOKFB\" and the name "*.BLD".
std::pair<std::string, std::string> DirectoryAndName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// %0 to %9 replaced by the batch file's arguments, %% by %.
std::string Substitute(std::string_view line, const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 >= line.size()) {
      out.push_back(line[i]);
      continue;
    }
    const char next = line[i + 1];
    if (next >= '0' && next <= '9') {
      const auto n = static_cast<std::size_t>(next - '0');
      if (n < arguments.size()) out += arguments[n];
      ++i;
    } else if (next == '%') {
      out.push_back('%');
      ++i;
    } else {
      out.push_back('%');
    }
  }
  return out;
}

// CD with a drive changes that drive's directory, not the current drive.
void ChangeDirectory(Context& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    console::WriteLn(dos::GetDir());
    return;
  }
  const char current = dos::CurrentDrive();
  const bool changed = dos::ChDir(arguments[0]);
  dos::IoResult();
  dos::ChDir(std::string(1, current) + ":");
  dos::IoResult();
  if (!changed) context.Fail("CD " + arguments[0] + ": no such directory");
}

void RenameFiles(Context& context, const std::vector<std::string>& arguments) {
  if (arguments.size() != 2 || arguments[1].find_first_of("\\:") != std::string::npos) {
    context.Fail("REN needs a file (wild cards allowed) and a new name");
    return;
  }
  const auto [directory, pattern] = DirectoryAndName(arguments[0]);
  std::vector<dos::FoundFile> files;
  dos::FindFiles(directory.empty() ? "." : directory, files);
  dos::IoResult();
  int matched = 0;
  for (const dos::FoundFile& file : files) {
    if (!Matches(file.name, pattern)) continue;
    ++matched;
    const std::string to = RenamedName(file.name, arguments[1]);
    // REN never replaces: a file of the new name stays.
    const drives::Resolved existing = drives::Resolve(directory + to, drives::LastLink::kKeep);
    if (existing.exists || existing.error != 0 ||
        !dos::Rename(directory + file.name, directory + to)) {
      context.Fail("REN " + file.name + " " + to + ": the new name exists or cannot be given");
    }
    dos::IoResult();
  }
  if (matched == 0) context.Fail("REN " + arguments[0] + ": no such file");
}

// The internal commands; false when `word` names none.
bool Internal(Context& context, const std::string& word, const std::vector<std::string>& arguments,
              std::string_view rest) {
  const std::string upper = drives::DosUpper(word);
  if (upper.size() == 2 && upper[1] == ':' && drives::IsDriveLetter(upper[0]) &&
      arguments.empty()) {
    if (!dos::ChDir(upper)) context.Fail(upper + " no such drive");
    dos::IoResult();
  } else if (upper == "CD" || upper == "CHDIR") {
    ChangeDirectory(context, arguments);
  } else if (upper == "REN" || upper == "RENAME") {
    RenameFiles(context, arguments);
  } else if (upper == "ECHO") {
    const std::size_t start = rest.find_first_not_of(" \t");
    const std::string text(start == std::string_view::npos ? "" : rest.substr(start));
    const std::string mode = drives::DosUpper(text);
    if (mode != "OFF" && mode != "ON") console::WriteLn(text);
  } else if (upper != "REM") {
    return false;
  }
  return true;
}

// The file a command names: as given when its name has an extension, else the first
// of .COM, .EXE and .BAT that exists. "" when there is none.
std::string CommandFile(const std::string& word) {
  const auto [directory, name] = DirectoryAndName(word);
  std::vector<std::string> candidates;
  if (name.find('.') != std::string::npos) {
    candidates.push_back(word);
  } else {
    for (const char* extension : {".COM", ".EXE", ".BAT"}) candidates.push_back(word + extension);
  }
  for (const std::string& candidate : candidates) {
    const drives::Resolved resolved = drives::Resolve(candidate);
    if (resolved.error == 0 && resolved.exists && !resolved.isDirectory && !resolved.isDevice) {
      return candidate;
    }
  }
  return {};
}

bool LoadBatch(Context& context, const std::string& path,
               const std::vector<std::string>& arguments) {
  dos::TextFile file;
  Batch batch{true, drives::DosUpper(path), {}, {path}, 0};
  batch.arguments.insert(batch.arguments.end(), arguments.begin(), arguments.end());
  if (!file.Reset(path)) {
    dos::IoResult();
    return false;
  }
  std::string line;
  while (file.ReadLine(line, 255)) batch.lines.push_back(line);
  dos::IoResult();
  file.Close();
  dos::IoResult();
  context.batch = std::move(batch);
  return true;
}

// Runs one command; false when nothing of that name exists.
bool Carry(Context& context, const std::string& word, const std::vector<std::string>& arguments,
           std::string_view rest) {
  if (Internal(context, word, arguments, rest)) return true;
  const std::string file = CommandFile(word);
  if (file.empty()) return false;
  if (drives::DosUpper(file).ends_with(".BAT")) {
    if (!LoadBatch(context, file, arguments)) context.Fail(file + ": cannot be read");
    return true;
  }
  // The program gets its command tail as written; it splits it itself.
  const std::size_t start = rest.find_first_not_of(" \t");
  const std::string tail(start == std::string_view::npos ? "" : rest.substr(start));
  if (!dos::Exec(file, tail)) context.Fail(file + ": cannot run here");
  dos::IoResult();
  // A program that Ctrl-C ended (the signal, or the status 130 our programs end with
  // after the break) breaks off the batch file too.
  if (dos::DosExitCode() == (0x100 | SIGINT) || dos::DosExitCode() == 128 + SIGINT) {
    runtime::Break();
  }
  return true;
}

// A line as the command word and what follows it; "CD\" is CD with "\".
std::pair<std::string, std::string> CommandWord(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t@");
  if (start == std::string_view::npos) return {};
  std::size_t end = line.find_first_of(" \t/", start);
  const std::size_t backslash = line.find('\\', start);
  if (backslash != std::string_view::npos && (end == std::string_view::npos || backslash < end)) {
    const std::string head = drives::DosUpper(line.substr(start, backslash - start));
    if (head == "CD" || head == "CHDIR") end = backslash;
  }
  if (end == std::string_view::npos) end = line.size();
  return {std::string(line.substr(start, end - start)), std::string(line.substr(end))};
}

void RunBatchLines(Context& context) {
  while (context.batch.active && context.batch.next < context.batch.lines.size()) {
    if (runtime::PendingStop() != 0) return;
    Batch& batch = context.batch;
    const std::size_t number = ++batch.next;
    const std::string line = Substitute(batch.lines[number - 1], batch.arguments);
    const auto [word, rest] = CommandWord(line);
    if (word.empty() || word.starts_with(':')) continue;
    context.where = batch.name + " line " + std::to_string(number) + ": ";
    if (!Carry(context, word, Words(rest), rest)) {
      context.Fail(word + ": no such command, program or batch file");
    }
  }
}

}  // namespace

bool Matches(std::string_view name, std::string_view pattern) {
  const auto [base, extension] = NameParts(name);
  const auto [patternBase, patternExtension] = NameParts(pattern);
  return PartMatches(base, patternBase) && PartMatches(extension, patternExtension);
}

std::string RenamedName(std::string_view name, std::string_view target) {
  const auto [base, extension] = NameParts(name);
  const auto [targetBase, targetExtension] = NameParts(target);
  const std::string newBase = RenamedPart(base, targetBase);
  const std::string newExtension = RenamedPart(extension, targetExtension);
  return newExtension.empty() ? newBase : newBase + "." + newExtension;
}

Outcome Run(std::string_view name, std::span<const std::string> arguments, const Report& report) {
  Context context{{}, {}, report, ""};
  const std::vector<std::string> words(arguments.begin(), arguments.end());
  std::string rest;
  for (const std::string& word : words) rest += " " + word;
  context.outcome.found = Carry(context, std::string(name), words, rest);
  if (!context.outcome.found)
    report(std::string(name) + ": no such command, program or batch file");
  RunBatchLines(context);
  context.outcome.stopped = runtime::PendingStop() != 0;
  return context.outcome;
}

}  // namespace command
