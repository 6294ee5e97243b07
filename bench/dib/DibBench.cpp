// The DIB engine on a 24-bit BMP: loading and saving the file, both in a row, and the Low and
// High reductions of its picture to 8 bits.
//
//   dib_bench PICTURE.bmp [benchmark options]
//
// Saving writes PICTURE.bmp.out beside the picture, through a plain file stream: the atomic
// StoreToFile adds an fsync that a copy with cp does not make, so it would not compare.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "NkDIB.h"
#include "Streams.h"

namespace {

std::string picture;

std::string OutputPath()
{
    return picture + ".out";
}

int64_t FileSize(const std::string& path)
{
    TFileStream file(path, fmOpenRead);
    return file.Size();
}

void Load(benchmark::State& state)
{
    for (auto _ : state) {
        TNkDIB dib;
        dib.LoadFromFile(picture);
        benchmark::DoNotOptimize(dib.InternalDIB()->DIB.Bits);
    }
    state.SetBytesProcessed(state.iterations() * FileSize(picture));
}

void Save(benchmark::State& state)
{
    TNkDIB dib;
    dib.LoadFromFile(picture);
    for (auto _ : state) {
        TFileStream output(OutputPath(), fmCreate);
        dib.SaveToStream(output);
    }
    state.SetBytesProcessed(state.iterations() * FileSize(picture));
}

void LoadAndSave(benchmark::State& state)
{
    for (auto _ : state) {
        TNkDIB dib;
        dib.LoadFromFile(picture);
        TFileStream output(OutputPath(), fmCreate);
        dib.SaveToStream(output);
    }
    state.SetBytesProcessed(state.iterations() * FileSize(picture));
}

template <TNkDIBRecord (*Reduce)(const TNkDIBRecord&, bool, const TNkProgressStep&)>
void Reduction(benchmark::State& state)
{
    TNkDIB dib;
    dib.LoadFromFile(picture);
    const TNkProgressStep step = [] {};
    for (auto _ : state) {
        TNkDIBRecord reduced = Reduce(dib.InternalDIB()->DIB, dib.UseFMO(), step);
        benchmark::DoNotOptimize(reduced.Bits);
    }
    state.SetItemsProcessed(state.iterations() * dib.Width() * dib.Height());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE.bmp [benchmark options]\n", argv[0]);
        return 2;
    }
    picture = argv[1];
    benchmark::RegisterBenchmark("Load", Load)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Save", Save)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("LoadAndSave", LoadAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ReduceLow8Bit", Reduction<ConvertTrueColorTo8BitRGBLow>)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ReduceHigh8Bit", Reduction<ConvertTrueColorTo8BitRGBHigh>)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(OutputPath().c_str());
    return 0;
}
