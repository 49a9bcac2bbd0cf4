// The data file read from any bytes.
#include "DataFileCheck.h"
#include "FuzzSupport.h"

using namespace pinleaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::checkDataFile(fuzz::input(data, size));
    return 0;
}
