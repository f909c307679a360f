#!/bin/sh
# Stands in for the log exporter on the host: copies the unit's log files, and the run's
# log, into the folder it is given.
set -e
folder=${1:?log-bundle.py needs the export folder}
cp -p "$HU_ROOT"/var/log/* "$folder" 2>/dev/null || true
cp "$HU_LOG" "$folder/hu.log"
echo "log-bundle.py: exported the logs to $folder"
