#pragma once

#include <QLibrary>
#include <QString>

// A library loaded on first use instead of linked, as a table of pointers to the functions the
// program calls. Each pointer has its function's own type, taken from the library's header, so a
// call through it is checked as a direct call would be.
//
// The functions are listed once, as X(name) entries of a list macro:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct FooApi { FOO_FUNCTIONS(TEVRA_API_POINTER) };
//   static const LoadedApi<FooApi> foo = TEVRA_LOAD_API(FooApi, "libfoo.so.1", FOO_FUNCTIONS);
#define TEVRA_API_POINTER(name) decltype(&::name) name = nullptr;

template <class Api> struct LoadedApi
{
    Api api;
    // Why the library or one of its functions could not be had; empty once all are resolved.
    QString error;

    // The functions, or nullptr with the reason in *why when given.
    const Api *functions(QString *why) const
    {
        if (error.isEmpty())
            return &api;
        if (why)
            *why = error;
        return nullptr;
    }
};

template <class Function>
bool tevraResolveFunction(QLibrary &library, const char *name, Function &slot, QString &error)
{
    slot = reinterpret_cast<Function>(library.resolve(name));
    if (!slot)
        error = library.errorString().isEmpty() ? QString::fromLatin1(name) : library.errorString();
    return slot != nullptr;
}

// The library by the file name given (its versioned name, so that one of another interface is
// never picked up), loaded for the rest of the run and never unloaded, with every function of
// the list resolved. Evaluates to a LoadedApi<Api>.
#define TEVRA_LOAD_API(Api, file, FUNCTIONS)                                                       \
    [] {                                                                                           \
        LoadedApi<Api> result;                                                                     \
        QLibrary library(QStringLiteral(file));                                                    \
        if (!library.load()) {                                                                     \
            result.error =                                                                         \
                library.errorString().isEmpty() ? library.fileName() : library.errorString();      \
            return result;                                                                         \
        }                                                                                          \
        FUNCTIONS(TEVRA_API_RESOLVE_INTO_RESULT)                                                   \
        return result;                                                                             \
    }()
#define TEVRA_API_RESOLVE_INTO_RESULT(name)                                                        \
    if (!tevraResolveFunction(library, #name, result.api.name, result.error))                      \
        return result;
