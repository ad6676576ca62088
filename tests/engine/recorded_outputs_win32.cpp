// Recorded with the Windows C runtime's mathematical functions.
#include "recorded_outputs.h"

namespace enginetest {

namespace {

// Supplies the expected engine fingerprints for builds that use the Windows C runtime, with one
// row per scenario and a column for each of the four block sizes. Scenario names match those of
// the glibc table, while many values differ because the mathematical functions differ. The
// accessors at the end expose the rows, their number and the matching signature under the names
// the shared header declares. A build must link one such table, since two would define the same
// functions twice.
const RecordedOutput kRecorded[] = {
    {"defaults", {0x717cd1a1aa747ff3ull, 0x65912486ccf6f481ull, 0x3e3ed5b33dc5505dull, 0xf36f496b97b4f87dull}},
    {"clipOffMono", {0xdca6b048054ccf1bull, 0x9b48496d9b160dd7ull, 0x34b5a676598b0e5bull, 0x776f2303dfdd553bull}},
    {"attackSustainEditor", {0x84e205ed5df07c9full, 0x5a38088ec26b2a2cull, 0x811941d7ff65b4b8ull, 0x19896e32eb652e04ull}},
    {"attackSustainMonoEditor", {0x4ffbbc386208e6f4ull, 0xf1dd1fefeb4078aaull, 0xa380184e542ab366ull, 0xf2d5b7b162fcbcebull}},
    {"strongUnlinkedEditor", {0x2174bb708c236177ull, 0x95c2819c8b7cc9a7ull, 0xd5d4ca742d97e080ull, 0x4e4d786c185eb2f9ull}},
    {"strongMono96k", {0xa4926b7073779da1ull, 0x6c05fea9160759e4ull, 0xeb331cc5a600add2ull, 0x1c9e3a75eed89016ull}},
    {"multibandMinimumEditor", {0x723d45419eccc16bull, 0x744f81ad2394bc24ull, 0xd4dd406db9ea876cull, 0x2d587883b5ffb25eull}},
    {"multibandLinearFourBands", {0xb9d51fa42acb5130ull, 0x45f7d135ef6c68b5ull, 0x6c938861ea003450ull, 0x29fd66bfb3f05032ull}},
    {"multibandMono", {0x2ea03591e4fa6befull, 0xe72c7aee277b01aaull, 0x84003bad58ba04bfull, 0x7798a9d5a32a86fcull}},
    {"spectralLookaheadEditor", {0xaa59cc2bf297ca44ull, 0x3c894b267a5ae1a8ull, 0x03f309786016897dull, 0x36c8cf833840239aull}},
    {"spectralMultibandLinear", {0x08b7de7f9e01e24dull, 0xfe65be7fc32b4e5aull, 0x0798fea927d057c3ull, 0x8f19732a709b317aull}},
    {"monitorListenThenDelta", {0x9470258b27231df9ull, 0xb84a338f45920f11ull, 0xe0e64875e264be19ull, 0xe52ed49e22961102ull}},
    {"monitorDeltaEditorClosed", {0x76d77144c25d69f0ull, 0xf1e8648268b5a316ull, 0x15f9f3f18ee5ac64ull, 0xad0c23ac264b25f8ull}},
    {"monitorListenMultiband", {0xea6a50934b289aedull, 0x3af6d70e982781e6ull, 0x0130f4ca11df48d9ull, 0x3ccb460a6e4f701aull}},
    {"bypassFades", {0xf6e95e7511c2e78bull, 0x1a59a6b2d2267661ull, 0x56cfa8e91357f260ull, 0x61d87e6eb1dcaba6ull}},
    {"pathFadesBasicToBandsAndBack", {0x3a3d0a06ed25ac03ull, 0x05f33cea4e0cd338ull, 0x7b6f0616151ebc28ull, 0x276e134ff153fb2cull}},
    {"pathFadesSpectralMono", {0x0aa1569525f78e0full, 0x553313026742ca01ull, 0x74c1000fc9719ac5ull, 0xb4cef2c69d9a2e6full}},
    {"rampsAndCrossfades", {0x8418f120181b891dull, 0x10abab63465bbbf6ull, 0x67cadab9aced3c3dull, 0x7f4610ae5edf2cfcull}},
    {"linkToggledEditorOpened", {0x3538892f36f692a1ull, 0xba12053c051ed72bull, 0xd79c7a9dab5c1825ull, 0x47a0a9288c21df1aull}},
};

}  // namespace

// Hands out the first row of a constant array that lives as long as the program; the caller
// neither frees it nor reads past the count.
const RecordedOutput* recordedOutputs() { return kRecorded; }
// Total bytes divided by the bytes of one row, so the count follows the initialiser: 19 rows here.
std::size_t recordedOutputCount() { return sizeof kRecorded / sizeof kRecorded[0]; }
// Changes together with the rows, because it tells which mathematical functions they were recorded
// with.
std::uint64_t recordedMathSignature() { return 0x3e214e6a9f381306ull; }

}  // namespace enginetest
