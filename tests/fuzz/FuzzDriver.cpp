// Runs a fuzz target without libFuzzer: every seed once, then a fixed number of mutations
// of the seeds (bytes flipped, inserted, removed, runs copied from another seed), drawn
// from a fixed seed so that a failure repeats. A crash or sanitizer report ends the run.
//   <target> [--runs=N] folder...

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

void run(const Input& input)
{
    // An exact-size copy, so that reading one byte too far is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(input.size() ? input.size() : 1));
    std::memcpy(bytes, input.data(), input.size());
    LLVMFuzzerTestOneInput(bytes, input.size());
    std::free(bytes);
}

Input mutate(const std::vector<Input>& seeds, std::mt19937& random)
{
    Input input = seeds[random() % seeds.size()];
    const int steps = 1 + int(random() % 8);
    for (int s = 0; s < steps; ++s) {
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 5) {
        case 0:
            if (at < input.size())
                input[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 1: input.insert(input.begin() + long(at), uint8_t(random())); break;
        case 2:
            if (at < input.size())
                input.erase(input.begin() + long(at));
            break;
        case 3: {
            static const char special[] = "{}[]\"',:\\ \t\n0x-.e";
            input.insert(input.begin() + long(at), uint8_t(special[random() % (sizeof special - 1)]));
            break;
        }
        default: {
            const Input& other = seeds[random() % seeds.size()];
            if (other.empty())
                break;
            const size_t from = random() % other.size();
            const size_t length = 1 + random() % (other.size() - from);
            input.insert(input.begin() + long(at), other.begin() + long(from), other.begin() + long(from + length));
            break;
        }
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 10000;
    std::vector<Input> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (const Input& seed : seeds)
        run(seed);
    std::mt19937 random(1);
    for (long i = 0; i < runs; ++i)
        run(mutate(seeds, random));
    std::printf("%zu seeds and %ld mutations ran clean\n", seeds.size(), runs);
    return 0;
}
