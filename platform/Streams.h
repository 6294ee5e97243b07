// Byte streams: the abstract stream with its whole-buffer transfers, files and memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes.h"
#include "TemporaryFile.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    const char* ClassName() const override { return "TStream"; }

    // Transfer up to count bytes; the result is the number moved (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // Transfer exactly count bytes or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    int64_t Position();
    void SetPosition(int64_t position);
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    // Copies count bytes from source's current position; count 0 copies all of source from
    // its start. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

protected:
    // Raise the failure of a transfer that moved fewer bytes than asked; a stream that knows why
    // says so.
    [[noreturn]] virtual void RaiseShortRead();
    [[noreturn]] virtual void RaiseShortWrite();
};

// Raises the EReadError of a stream that ends before the data a reader was promised, for readers
// that compare a declared size with the data left before they allocate room for it.
[[noreturn]] void RaiseReadError();

// Bytes from the stream's position to its end (0 when it stands past the end).
int64_t BytesLeft(TStream& stream);
// Reads everything from the position to the end; EOutOfMemory when that cannot be held.
std::vector<uint8_t> ReadToEnd(TStream& stream);

// Open modes. fmCreate creates or truncates; the share flags are accepted for the callers' sake
// and have no effect here (files are not locked against other processes).
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    // Raises EFOpenError, or EFCreateError for fmCreate, with the file name.
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const char* ClassName() const override { return "TFileStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // The position is kept here, so that readers asking for it cost no call to the system. A file
    // opened for reading only is measured once, as it opens: its readers see the size it had then.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return fileName_; }
    // The file descriptor, for transfers the kernel makes between files (platform/FileMapping.h);
    // they move the position through Seek, never the descriptor's own offset.
    int Handle() const { return handle_; }

protected:
    // The handle of a file just opened or made, at its start.
    TFileStream(int handle, std::string fileName);
    // Name the file and give the system's reason ("cannot write out/a.png: No space left on
    // device").
    [[noreturn]] void RaiseShortRead() override;
    [[noreturn]] void RaiseShortWrite() override;
    int lastError_ = 0;  // errno of the last transfer the system refused

private:
    std::optional<int64_t> readOnlySize_;
    int handle_;
    std::string fileName_;
    int64_t position_ = 0;
};

// Writes a file so that it appears whole or not at all: the data goes to a temporary file in the
// target's folder (platform/TemporaryFile.h), which Commit puts in place of the target. Without
// Commit (a failed write) the temporary file goes and an existing target stays as it was.
class TAtomicFileStream : public TFileStream {
public:
    // Raises EFCreateError with the target name when the temporary file cannot be made.
    explicit TAtomicFileStream(const std::string& fileName);
    ~TAtomicFileStream() override;
    const char* ClassName() const override { return "TAtomicFileStream"; }
    // Flushes the file as the sync policy says (FileSync.h) and puts it in place; raises
    // EFCreateError or EWriteError on failure.
    void Commit();

private:
    TAtomicFileStream(TTemporaryFile temporary, const std::string& fileName);
    TTemporaryFile temporary_;
    bool committed_ = false;
};

// A stream over a block of memory that is readable in place through Memory().
class TCustomMemoryStream : public TStream {
public:
    const char* ClassName() const override { return "TCustomMemoryStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    const uint8_t* Memory() const { return memory_; }

protected:
    // The block is not owned; a read-only view refuses writes.
    void SetPointer(const uint8_t* memory, int64_t size);
    int64_t position_ = 0;

private:
    const uint8_t* memory_ = nullptr;
    int64_t size_ = 0;
};

// A read-only stream over memory owned by someone else, which must outlive the stream.
class TMemoryViewStream : public TCustomMemoryStream {
public:
    TMemoryViewStream(const void* memory, int64_t size);
    const char* ClassName() const override { return "TMemoryViewStream"; }
    int64_t Write(const void* buffer, int64_t count) override;
};

// A growable stream that owns its memory.
class TMemoryStream : public TCustomMemoryStream {
public:
    const char* ClassName() const override { return "TMemoryStream"; }
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t size) override;
    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& target);
    void SaveToFile(const std::string& fileName);

private:
    void Reserve(int64_t size);
    std::vector<uint8_t> data_;
};
