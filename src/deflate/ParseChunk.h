#pragma once
// A chunk of the parallel parse (ParallelParse.h): its input, and the steps
// that a worker's parse of it found.
#include "deflate/GreedyParse.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace kv {

struct TParseChunk {
    // From the 32 KiB before start, then kParsePadding zeros; a chunk that
    // has been joined is kept for a later one with its storage, which is
    // then overwritten rather than cleared and touched afresh.
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    TParseInput input{};
    uint32_t start = 0;
    uint32_t end = 0;       // the parse runs until it reaches or passes this
    bool parsed = false;    // by a worker; when false the joining thread parses it
    uint32_t parseFrom = 0; // where the worker's parse starts: start or a bit past it
    bool done = false;      // the worker is through with it
    std::exception_ptr error;
    // The worker's parse from start: a literal as 0, a match as its length
    // and its distance less one; half the memory of a step a value.
    std::vector<uint16_t> steps;
};

// A parse of one chunk: every step from position from up to the one that
// reaches end, appended to steps; returns where that step ends. The last
// step's positions are not entered, so the table never holds a position that
// a later chunk starts before.
uint32_t ParseChunk(TGreedyParser& parser, const TParseInput& in, uint32_t from, uint32_t end,
                    std::vector<uint16_t>& steps);

} // namespace kv
