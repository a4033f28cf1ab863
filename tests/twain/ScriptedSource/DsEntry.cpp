/*
 * Exports the entry point of a TWAIN source and passes each call to one object that lives as long
 * as the library.
 */
#include "tests/twain/ScriptedSource/ScriptedSource.h"

namespace {

vellory::test::ScriptedSource source;

} // namespace

extern "C" TW_UINT16 DECLSPEC_EXPORT PASCAL DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                     TW_UINT16 DAT, TW_UINT16 MSG,
                                                     TW_MEMREF pData) {
    return source.Entry(pOrigin, DG, DAT, MSG, pData);
}
