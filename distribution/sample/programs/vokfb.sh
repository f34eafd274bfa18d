#!/bin/sh
# Stand-in for the accounting program VOKFB.EXE, which the start batch file runs
# between two showings of the distributor text.
echo "VOK Finanzbuchhaltung: hier startet das Buchhaltungsprogramm."
