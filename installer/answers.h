// Answers by name (VOK_ANSWERS): a file of lines NAME = VALUE answers the dialog's
// questions, each typed into its field as a user would type it, so that install and
// update run unattended with every screen shown as usual.
//
//   TARGET     the installation directory (field 1)
//   OVERWRITE  J or N: overwrite an existing installation
//   CHART      SKR03, SKR04, IKR or none: the supplied chart of accounts to load
//   BALANCE    J or N: load the chart's balance structure
//   YEAR       the first bookkeeping year, one or two digits (93)
//   PRINTER    J or N: run the printer set-up for another printer
//
// Blank lines and lines whose first character other than a blank is "#" are left
// out; names and the values of CHART and the J/N names may be written in either case.
// The file must answer every question the dialog asks: install needs TARGET, CHART,
// YEAR and PRINTER (and BALANCE with a chart), update TARGET, YEAR and PRINTER, and
// OVERWRITE is needed when the target holds a database. The other screens are
// answered the way that changes nothing further: Enter on a notice, N to another
// drive and to another try after a copy error; a diskette prompt by putting the next
// diskette of the set into the drive.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace installer::answers {

struct Answer {
  std::string value;  // code page 437, as it is typed
  int line = 0;
};

struct AnswerFile {
  std::string path;                     // for messages
  std::map<std::string, Answer> named;  // by name in capitals
};

// Reads the lines of an answer file for install or update into `file.named`. Fails with
// the reason ("line 3: ...", or the name that is missing) when a line is malformed, a
// name is unknown or given twice, a value is not one the dialog takes, or a question of
// the program is not answered.
host::Result<> Parse(std::string_view text, bool isUpdate, AnswerFile& file);

// When VOK_ANSWERS is set: reads and checks the file and from then on answers every
// question. A refused file ends the program with record::Result::kAnswers.
void Start();
bool Active();

// The keys that answer what the program waits for now: a key (`line` false: the
// dialog's current field) or a line (a diskette prompt, a notice of the database
// engine). Ends the program with kAnswers when the file does not answer the question
// or when the dialog asks the same question again, having refused the answer.
std::string Keys(bool line);

// The names of the file whose answers the dialog never asked for, with their lines
// ("OVERWRITE (line 2), BALANCE (line 4)"); "" when every answer was used or no file
// answers.
std::string Unused();

// The question of the dialog's current field as an answer file names it ("TARGET",
// "CHART", ...; "" for a screen the file has no name for), and a few words on it.
std::string QuestionName();
std::string QuestionTopic();

}  // namespace installer::answers
