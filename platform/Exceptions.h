// platform/: the system layer at the bottom of every library: exceptions, streams, files and
// paths, dynamic libraries, file mapping, folders, dialogs, the pixel limit, LZ expansion.
//
// The exception family every subsystem raises. Messages are UTF-8 and, where the program shows
// them to the user, fixed texts.
#pragma once

#include <exception>
#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Message is the fixed text of the failure; Reason, where the system gave one, says why (its
// strerror text). what() gives both, "message: reason", for every place that reports the failure.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) { Join(); }
    Exception(std::string message, std::string reason)
        : message_(std::move(message)), reason_(std::move(reason))
    {
        Join();
    }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message)
    {
        message_ = std::move(message);
        Join();
    }
    const std::string& Reason() const { return reason_; }
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    void Join() { text_ = reason_.empty() ? message_ : message_ + ": " + reason_; }

    std::string message_;
    std::string reason_;
    std::string text_;
};

#define VESK_DECLARE_EXCEPTION(Name, Base)                                 \
    class Name : public Base {                                             \
    public:                                                                \
        using Base::Base;                                                  \
        const char* ClassName() const override { return #Name; }           \
    }

VESK_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
VESK_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VESK_DECLARE_EXCEPTION(EStreamError, Exception);
VESK_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VESK_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VESK_DECLARE_EXCEPTION(EReadError, EStreamError);
VESK_DECLARE_EXCEPTION(EWriteError, EStreamError);
VESK_DECLARE_EXCEPTION(EConvertError, Exception);
VESK_DECLARE_EXCEPTION(EListError, Exception);
VESK_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VESK_DECLARE_EXCEPTION(EOutOfResources, EOutOfMemory);

// The silent abort: handlers raise it to stop an operation without an error report.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    const char* ClassName() const override { return "EAbort"; }
};

// An internal consistency check that failed; the message is the check's own text, the unit and
// line say where it stands.
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(std::string assertion, std::string unitName, int line);
    const char* ClassName() const override { return "EAssertionFailed"; }
    const std::string& Assertion() const { return assertion_; }
    const std::string& UnitName() const { return unitName_; }
    int Line() const { return line_; }

private:
    std::string assertion_;
    std::string unitName_;
    int line_;
};

[[noreturn]] void RaiseAssertion(const char* assertion, const char* file, int line);

// Checks a condition that the code relies on; a failure raises EAssertionFailed with the given
// text, this file's unit name and the line.
#define VESK_ASSERT(condition, text)                                       \
    do {                                                                   \
        if (!(condition)) RaiseAssertion((text), __FILE__, __LINE__);      \
    } while (0)

// Raise the platform's texts for the common failures. The file errors take the system's error
// number (errno) as their reason; 0 gives none.
[[noreturn]] void RaiseFOpenError(const std::string& fileName, int error = 0);
[[noreturn]] void RaiseFCreateError(const std::string& fileName, int error = 0);
// The system's text for an error number, "" for 0.
std::string SystemErrorText(int error);
[[noreturn]] void RaiseListIndexError(long long index);
[[noreturn]] void RaiseOutOfMemory();
[[noreturn]] void RaiseAssignError(const char* sourceClass, const char* targetClass);

// Integer from text as the platform converts it: optional sign, decimal digits, or hex after "$"
// or "0x"; anything else raises EConvertError "'%s' は整数ではありません".
int StrToInt(const std::string& text);
