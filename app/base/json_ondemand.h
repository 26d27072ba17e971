#pragma once

// For readers that parse a document straight into their own records, without a JSON tree.

#include <simdjson.h>

// The calling thread's on-demand parser, kept warm and reused for documents of every size.
simdjson::ondemand::parser& threadOndemandParser();
