#!/bin/sh
# Stand-in for the text editor VOKEDIT.EXE (batch file VOKED.bat, "VOKEDIT %1").
echo "VOK Editor: hier wird die Datei ${1:-(keine)} bearbeitet."
