// What the library exports when it is built as a shared library.
#pragma once

/// \file
/// The export marks of the public API.
///
/// A shared build compiles the library with hidden visibility, so it exports only
/// what carries `ZELMUN_SDK_API`: the classes, functions and objects of the public
/// headers. A static build (the default) needs no mark, and the macros are empty.
/// `ZELMUN_SDK_PAYLASIMLI` is defined for a shared build by the CMake package and
/// the pkg-config file, for the library and its users alike.

/// \def ZELMUN_SDK_API
/// Marks a class, function or object as part of the public API: exported from the
/// shared library. A class so marked exports all its members, private ones too, so
/// that inline code of the headers may call them.

/// \def ZELMUN_SDK_GIZLI
/// Marks a type nested in a public class but defined in the library's sources: it
/// would inherit the class's export mark, and stays hidden instead.

#if defined(ZELMUN_SDK_PAYLASIMLI) && (defined(__GNUC__) || defined(__clang__))
#define ZELMUN_SDK_API __attribute__((visibility("default")))
#define ZELMUN_SDK_GIZLI __attribute__((visibility("hidden")))
#else
#define ZELMUN_SDK_API
#define ZELMUN_SDK_GIZLI
#endif
