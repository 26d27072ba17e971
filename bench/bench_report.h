#pragma once
// What every benchmark prints before its figures: the machine's load, since these machines are
// shared and a figure means little without it.
#include <cstdio>

inline void printLoadAverage() {
  double one = -1, five = -1, fifteen = -1;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) != 3) one = five = fifteen = -1;
    std::fclose(file);
  }
  if (one < 0)
    std::printf("load average: unknown\n");
  else
    std::printf("load average at start: %.2f %.2f %.2f\n", one, five, fifteen);
  std::fflush(stdout);
}
