#pragma once

// The TWAIN protocol header (Wine's twain.h), after the Windows headers it builds on. Only this
// library's .cpp files and detail/ include it; the public header stays free of it.
#include <windows.h>

// Wine's own headers define this; the header declares DS_Entry with it.
#ifndef DECLSPEC_EXPORT
#define DECLSPEC_EXPORT __declspec(dllexport)
#endif

#include <twain.h>

#include <cstddef>
#include <type_traits>

// The binary interface that managers and sources on Windows are built for, checked so that a
// header that lost its 2-byte packing or its calling convention fails the build rather than a
// scan. Naturally aligned, TW_ONEVALUE's Item and TW_IDENTITY's SupportedGroups would each sit 2
// bytes later than a source writes them.
static_assert(sizeof(TW_FIX32) == 4 && sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_VERSION) == 42);
static_assert(offsetof(TW_IDENTITY, SupportedGroups) == 50 &&
              offsetof(TW_IDENTITY, Manufacturer) == 54 && sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_ONEVALUE, Item) == 2 && sizeof(TW_ONEVALUE) == 6);
static_assert(offsetof(TW_PENDINGXFERS, u) == 2 && sizeof(TW_PENDINGXFERS) == 6);
// Handles and pointers are the process's own size: 4 bytes in the 32-bit program, 8 in the
// 64-bit one, each right after two 16-bit fields.
static_assert(offsetof(TW_CAPABILITY, hContainer) == 4 &&
              sizeof(TW_CAPABILITY) == 4 + sizeof(HANDLE));
static_assert(offsetof(TW_USERINTERFACE, hParent) == 4 &&
              sizeof(TW_USERINTERFACE) == 4 + sizeof(HANDLE));
static_assert(offsetof(TW_EVENT, TWMessage) == sizeof(void*) &&
              sizeof(TW_EVENT) == sizeof(void*) + 2);
// DSM_Entry and DS_Entry are __stdcall (WINAPI) where that differs from the default, on 32-bit
// Windows: called through a pointer of the default convention, the callee would pop the
// arguments a second time.
static_assert(std::is_same_v<DSMENTRYPROC, TW_UINT16(WINAPI*)(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32,
                                                              TW_UINT16, TW_UINT16, TW_MEMREF)>);
static_assert(std::is_same_v<DSENTRYPROC, TW_UINT16(WINAPI*)(pTW_IDENTITY, TW_UINT32, TW_UINT16,
                                                             TW_UINT16, TW_MEMREF)>);
