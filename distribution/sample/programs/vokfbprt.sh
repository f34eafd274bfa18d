#!/bin/sh
# Stand-in for the printer set-up program vokfbprt.exe, which the installer runs when
# the user wants another printer than the one installed.
echo "VOK Druckeranpassung: Drucker an LPT1, Epson-kompatibel, eingestellt."
# Long enough to be read in a terminal before the installer draws its screen again.
if [ -t 1 ]; then sleep 2; fi
