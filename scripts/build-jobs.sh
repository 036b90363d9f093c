#!/usr/bin/env bash
# Prints how many compile jobs fit: one per core, but no more than one per
# 2.5 GB of available memory (a Beast/Asio TLS unit takes about 2 GB).
cores=$(nproc)
mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
by_memory=$(( mem_kb / 2600000 ))
(( by_memory < 1 )) && by_memory=1
echo $(( cores < by_memory ? cores : by_memory ))
