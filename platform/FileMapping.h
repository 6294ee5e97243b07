// Anonymous file-mapping objects: shareable, zero-filled memory (a memfd) that several views can
// map at once, so a drawing surface can map the very pixels another owner holds.
#pragma once

#include <cstddef>
#include <cstdint>

class TStream;
struct TFileMappingObject;

// A file-mapping object; null names none.
using HFILEMAPPING = TFileMappingObject*;

// A new read-write object of exactly size bytes, all zero; null when it cannot be made (size 0
// among the reasons). Close it with CloseHandle.
HFILEMAPPING CreateFileMapping(uint64_t size);
// A writable view of length bytes from offset (a multiple of the page size); length 0 maps to the
// end of the object. Null when the range does not lie in the object or cannot be mapped.
uint8_t* MapViewOfFile(HFILEMAPPING mapping, uint64_t offset, size_t length);
// Unlike the Windows call this needs the view's length: the memory manager unmaps by range.
bool UnmapViewOfFile(uint8_t* view, size_t length);
bool CloseHandle(HFILEMAPPING mapping);

// Move up to count bytes between a file stream's current position and the object from offset,
// inside the kernel: views of the object see the bytes without any page of theirs being touched,
// which spares a large picture a page fault per page. Each returns the bytes moved, 0 for a stream
// that is not a file stream; the stream's position advances by as many.
uint64_t ReadFileMapping(TStream& source, HFILEMAPPING mapping, uint64_t offset, uint64_t count);
uint64_t WriteFileMapping(TStream& target, HFILEMAPPING mapping, uint64_t offset, uint64_t count);
