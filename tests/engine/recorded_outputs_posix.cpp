// Recorded with glibc's mathematical functions.
#include "recorded_outputs.h"

namespace enginetest {

namespace {

// Holds the fingerprints a test run on glibc is compared with, one row per scenario and one column
// per block size, in the order 1, 7, 64 and 512. The columns of a row differ, so a result is
// comparable with its own block size alone. The three accessors below hand out the table, its
// length and the signature of the mathematics behind it. Another source defines the same three
// functions with different values, so a program can link just one of them.
const RecordedOutput kRecorded[] = {
    {"defaults", {0x409fef7fe0f5c219ull, 0x65912486ccf6f481ull, 0x3e3ed5b33dc5505dull, 0xf36f496b97b4f87dull}},
    {"clipOffMono", {0x7f753157e333ab29ull, 0x37f0555c7f6e6025ull, 0x20bb1d3f3fa84e69ull, 0xf2842e3c53a8c1c9ull}},
    {"attackSustainEditor", {0x3a0997cd0c722b59ull, 0x19fbaf1a66048a35ull, 0xaa8df85010dc5546ull, 0xfff18f724ab0ca77ull}},
    {"attackSustainMonoEditor", {0x253601e019a2d344ull, 0xe4e14ba29f47bd11ull, 0xab07ab8489d76de6ull, 0x70788917ff7ed56dull}},
    {"strongUnlinkedEditor", {0x337dc33a9b1932ceull, 0x8feec5fdd7aa8dd7ull, 0x2be27fcfdadd3612ull, 0x1a0d35ad688d7d4full}},
    {"strongMono96k", {0x2c784039b0a564ebull, 0x97fbf606434ac8b4ull, 0x6462f30be117911cull, 0xb94508b00bfc60d3ull}},
    {"multibandMinimumEditor", {0x93862d88b2638c6dull, 0x7574f4a8ac01db42ull, 0xaaf0e6ba0738f4a6ull, 0x6cfceb75f580e5a1ull}},
    {"multibandLinearFourBands", {0x958203af576b3ee1ull, 0x3e6e13b1f6138bd1ull, 0x4f6127892071f234ull, 0xe858b40177904f7full}},
    {"multibandMono", {0xefa24f92d51c6c26ull, 0x842b239dbe526975ull, 0xe9a6c3cab62d91eeull, 0x3e707d364cac31f9ull}},
    {"spectralLookaheadEditor", {0x0f21bb85b53e5806ull, 0x681a6245fffb2511ull, 0x05e96a31b9e8377cull, 0x12bb3ef1b0661520ull}},
    {"spectralMultibandLinear", {0xb55868486f07fbd6ull, 0x9c73966efba77c8dull, 0x0c69cab0e9225b3cull, 0x10f43fb9a2492c90ull}},
    {"monitorListenThenDelta", {0xe200b55bf3582584ull, 0xbc04816e0343c2d9ull, 0xc93e44ac39c18ee7ull, 0xb2d81bd8e35c9869ull}},
    {"monitorDeltaEditorClosed", {0x849ad3bdef4e387eull, 0x95bbae93303791b3ull, 0x5442ef5450127f22ull, 0xd18dadc5eaf0c573ull}},
    {"monitorListenMultiband", {0x9f957895414048f7ull, 0xb74456e4fba857c8ull, 0x7299652ab2852767ull, 0x73b9214558aff4a9ull}},
    {"bypassFades", {0x006a35dba763380eull, 0x2bce12cef92cc35eull, 0x4dfb8b549d6cc6b2ull, 0x63b7d22d1fb4c970ull}},
    {"pathFadesBasicToBandsAndBack", {0x3817e029b3ca0ca5ull, 0xef252b61d65b732cull, 0x959b74e5c119688aull, 0x55632398ee77ef89ull}},
    {"pathFadesSpectralMono", {0x69fd34ea4132157dull, 0x201aa855869dd4baull, 0x9191daec233b9e50ull, 0x684eb3c11c7d0fa5ull}},
    {"rampsAndCrossfades", {0x2fac007c97339fe7ull, 0x9b1d57928bddd333ull, 0xf6c37bb7a40ae00cull, 0x8e2eaa8c9d088b47ull}},
    {"linkToggledEditorOpened", {0x71d504f98a472144ull, 0x2dd9e8c9f04f878eull, 0x464099de6b224990ull, 0xd4edda023e757f17ull}},
};

}  // namespace

// The array has static storage, so the pointer stays valid for the whole run. No end marker
// follows the last row; callers must stop at recordedOutputCount().
const RecordedOutput* recordedOutputs() { return kRecorded; }
// Worked out at compile time from the array itself, so adding or removing a row needs no second
// edit; the rows above give 19.
std::size_t recordedOutputCount() { return sizeof kRecorded / sizeof kRecorded[0]; }
// Belongs to the table as a whole: rows recorded with other mathematical functions need a new
// signature with them.
std::uint64_t recordedMathSignature() { return 0x10abb1ed6a8b8aa3ull; }

}  // namespace enginetest
