#pragma once
// The anchor of every index read: simdjson's DOM parser, kept warm, parsing the same bytes again
// and again from one padded buffer made once, so neither the disk, a copy of the bytes nor page
// faults count. One anchor for every benchmark that stands beside it.
#include <simdjson.h>

#include <QByteArrayView>
#include <QElapsedTimer>
#include <cstdio>

class SteadySimdjson {
 public:
  explicit SteadySimdjson(QByteArrayView bytes) : _bytes(bytes.data(), size_t(bytes.size())) { parse(); }

  // Milliseconds of one parse.
  double parse() {
    QElapsedTimer timer;
    timer.start();
    simdjson::dom::element document;
    if (_parser.parse(_bytes).get(document) != simdjson::SUCCESS) std::fprintf(stderr, "simdjson refused the index\n");
    return double(timer.nsecsElapsed()) / 1e6;
  }

 private:
  simdjson::padded_string _bytes;
  simdjson::dom::parser _parser;
};
