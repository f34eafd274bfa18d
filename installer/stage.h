// The staging of an installation: the copy goes into a folder of the target's own, the
// set-up, the decompression and the printer set-up work there, and only a run that
// has done all of it moves the new programs into place. The design notes and the
// layout of the list of moves are at the top of installer/stage.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer::stage {

// The staging folder of the target ("C:\VOKFB\VOKNEU").
std::string Folder();
// Where the copy writes the configuration entry `entry`: its path in the staging
// folder while this run stages, else in the target.
std::string StagedPath(std::string_view entry);
// Where the decompression and the printer set-up run: the staging folder while this
// run stages, else the target.
std::string WorkingDirectory();
// True from Begin until the end of the run: this run's copy went into the staging
// folder.
bool Active();

// Looks at the target (after it passed its checks) for what an earlier run left: it
// completes the move of a run that had everything ready and removes the staging of
// one that had not, saying so on standard error and in INSTALL.LOG.
void Recover();
// Before the first file is copied: an empty staging folder. False when it cannot be
// made; `Problem` says why.
bool Begin();
// Creates the folders of `entry` below the staging folder, so that a file of a folder
// ("HILFE\VOKFB.HLP") can be copied there.
void PrepareEntry(std::string_view entry);
// Everything succeeded: the list of moves is written, the new programs replace the
// old ones, and the program files that only the old installation had are deleted.
// False when a file would replace the database or its journal, or the list cannot
// be written (nothing has moved then), or a move failed (the next run completes it);
// `Problem` says why.
bool MoveIntoPlace();
// The batch files are written: the run is complete.
void Finish();
// The run ends before the move: the staging folder is removed, the target stays as
// it was. Nothing happens once the list of moves is written.
void Discard();
// True once this run has written its list of moves: the move is under way, and a
// run that fails from here on leaves it to the next one.
bool Listed();
// The list of moves VOKNEU.LST in the target when it is there and whole: paths below
// the staging folder and the target, and names of old program files to delete. False
// (and nothing) for a list that is missing, cut short, or names anything else (a path
// outside the target, the database or its journal).
bool ReadMoves(std::vector<std::string>& moves, std::vector<std::string>& deletions);
// True for the names of the stage's own files in the target (the list of moves).
bool OwnFile(std::string_view name);
// Why the last step failed, in English, for standard error and INSTALL.LOG.
std::string Problem();
// True when the target held program files of an earlier installation at Begin.
bool HadOldPrograms();

}  // namespace installer::stage
