#pragma once
// What the processor offers the compressor's vector paths.
#include "platform/core/ProcessorFeatures.h"

#ifdef KV_PROCESSOR_X86
namespace kv {

using plat::ProcessorHasAvx2;
using plat::ProcessorHasAvx512;

} // namespace kv
#endif
