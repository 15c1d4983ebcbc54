// trace-compare: checks that a trace matches an expected one call by call, numbers within a
// tolerance. Usage: trace-compare EXPECTED ACTUAL [TOLERANCE]   (the tolerance defaults to 1e-3)

#include "host/outputs/TraceCompare.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: trace-compare EXPECTED ACTUAL [TOLERANCE]\n";
        return 2;
    }
    std::ifstream expected(argv[1], std::ios::binary);
    std::ifstream actual(argv[2], std::ios::binary);
    for (const auto& [stream, name] :
         {std::pair{&expected, argv[1]}, std::pair{&actual, argv[2]}}) {
        if (!*stream) {
            std::cerr << "trace-compare: " << name << ": cannot be read\n";
            return 2;
        }
    }
    const double tolerance = argc > 3 ? std::stod(argv[3]) : trace::kDefaultTolerance;
    if (const auto difference = trace::FirstDifference(expected, actual, tolerance)) {
        std::cerr << argv[2] << " departs from " << argv[1] << ": " << *difference << '\n';
        return 1;
    }
    std::cout << argv[2] << " matches " << argv[1] << '\n';
    return 0;
}
