#!/bin/sh
# Stand-in for the cost-accounting program VOKKR.EXE (batch file VOKKR.bat).
echo "VOK Kostenrechnung: hier startet die Kostenrechnung."
