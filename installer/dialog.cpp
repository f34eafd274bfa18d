// The installation dialog: one form of two fields, the installation directory and a
// one-character answer that every question re-uses at its own place. The field-exit
// handler is a state machine over DialogState.
#include <string>

#include "installer/installer.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace installer {

void ClearMessageRows() {
  const std::string blanks = screen::state.BlankLine.substr(0, 72);
  for (int row = 12; row <= 18; ++row) {
    screen::PutText(blanks, 5, row, screen::state.HighlightAttr);
  }
}

void ShowSourceDrive() {
  screen::PutText(state.SourceDrive, 57, 6, 7);
}

void FieldExit() {
  if (fields::state.CurrentField == 0) screen::CloseMaskFile();
}

void RunDialog() {
  fields::state.SkipInput = false;
  fields::state.FormDone = false;
  fields::state.FieldBase = 0;
  fields::SelectCurrentField();
  if (screen::state.ShownMask != screen::state.WantedMask) {
    screen::ShowMask();
  } else if (screen::state.MaskRecord > 0) {
    screen::RestoreTopScreen();
  }
  FieldExit();
  ShowSourceDrive();
}

}  // namespace installer
