#!/bin/sh
# Stands in for the 1-Wire writer on the host: the host unit has no 1-Wire bus, so it says
# what it was asked to write (the descriptor lines it reads) and succeeds.
echo "w1-util.py $*: $(tr '\n' ' ')"
