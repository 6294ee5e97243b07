// The messages between the program and its plug-in host: what a side refuses from a peer that
// does not keep to them, and the sealed blocks that carry data and pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "PluginHostProtocol.h"
#include "SusiePlugin.h"

namespace {

// Each test gets a connected pair of its own. SOCK_SEQPACKET keeps message boundaries, so one send
// on the first end is one receive on the second, and a receive can judge a datagram by its size.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        sender = TDescriptor(ends[0]);
        receiver = TDescriptor(ends[1]);
    }

    // A datagram of raw bytes, as a peer that breaks the protocol would send it.
    void SendRaw(const std::string& bytes) const
    {
        // The assertion asks for the full length, so a cut-off send can't pass for a refusal
        // later. An empty string sends a datagram of zero bytes and expects 0 back.
        ASSERT_EQ(::send(sender.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    TDescriptor sender;
    TDescriptor receiver;
};

TDescriptor UnsealedMemfd(size_t size)
{
    // Without MFD_ALLOW_SEALING a memfd starts out closed to further seals, and the F_ADD_SEALS
    // call of the growable block below would fail.
    TDescriptor block(::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_EQ(::ftruncate(block.Get(), static_cast<off_t>(size)), 0);
    return block;
}

}  // namespace

TEST_F(SocketPair, AMessageArrivesWithItsBodyAndDescriptors)
{
    THostHeader header;
    header.Kind = THostMessage::PictureInfo;
    header.Value = 1;
    header.Width = 640;
    const TDescriptor block = SealedBlock("pixels", 6);
    ASSERT_TRUE(SendHostMessage(sender.Get(), header, "made by test", {block.Get()}));
    const std::optional<TReceivedMessage> received = ReceiveHostMessage(receiver.Get());
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->Header.Kind, THostMessage::PictureInfo);
    EXPECT_EQ(received->Header.Width, 640);
    EXPECT_EQ(received->Body, "made by test");
    ASSERT_EQ(received->Descriptors.size(), 1u);
    // The received descriptor is a new one for the same memory, so mapping it shows that the block
    // itself crossed the socket.
    const std::optional<TMappedBlock> mapped = TMappedBlock::Map(received->Descriptors[0].Get());
    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(mapped->Size(), 6u);
    EXPECT_EQ(std::memcmp(mapped->Data(), "pixels", 6), 0);
}

TEST_F(SocketPair, DatagramsThatAreNoWholeMessageAreRefused)
{
    struct Row {
        const char* covers;
        std::string bytes;
    };
    // Sizes on both sides of the allowed range: one byte less than a header, and one byte more
    // than a header with the largest body.
    const Row rows[] = {
        {"empty", ""},
        {"a few bytes", "junk"},
        {"one byte short of a header", std::string(sizeof(THostHeader) - 1, 'x')},
        {"longer than a message may be", std::string(sizeof(THostHeader) + MaxBodyBytes + 1, 'x')},
    };
    for (const Row& row : rows) {
        // Each round has to consume its own datagram even while refusing it, or the next row would
        // read the one left over.
        SendRaw(row.bytes);
        EXPECT_FALSE(ReceiveHostMessage(receiver.Get()).has_value()) << row.covers;
    }
    // Once the other end is closed a receive returns zero bytes, the same count as for the empty
    // datagram in the first row.
    sender.Reset();
    EXPECT_FALSE(ReceiveHostMessage(receiver.Get()).has_value()) << "a peer that is gone";
}

TEST_F(SocketPair, MoreDescriptorsThanAMessageCarriesAreRefusedAndClosed)
{
    const TDescriptor block = SealedBlock("x", 1);
    THostHeader header;
    // The same descriptor may be listed repeatedly; the kernel makes a separate one for each entry
    // at the receiver.
    std::vector<int> many(MaxDescriptors + 1, block.Get());
    EXPECT_FALSE(SendHostMessage(sender.Get(), header, {}, many)) << "the sender keeps to the limit";

    // Sent raw, the surplus is cut off by the receiver's room and the message refused.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (MaxDescriptors + 1))] = {};
    iovec part{&header, sizeof header};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN counts the header and the data without the padding behind them, while CMSG_SPACE,
    // which sized the buffer, includes it.
    rights->cmsg_len = CMSG_LEN(sizeof(int) * many.size());
    std::memcpy(CMSG_DATA(rights), many.data(), sizeof(int) * many.size());
    ASSERT_EQ(::sendmsg(sender.Get(), &message, 0), static_cast<ssize_t>(sizeof header));
    EXPECT_FALSE(ReceiveHostMessage(receiver.Get()).has_value());
}

TEST(SealedBlocks, OnlyBlocksSealedAgainstChangeAreMapped)
{
    const TDescriptor unsealed = UnsealedMemfd(16);
    EXPECT_FALSE(TMappedBlock::Map(unsealed.Get()).has_value()) << "a block its maker could still change";

    const TDescriptor growable = UnsealedMemfd(16);
    // Writing and shrinking are sealed here but growing is not, which leaves exactly one seal
    // missing.
    ASSERT_EQ(::fcntl(growable.Get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK), 0);
    EXPECT_FALSE(TMappedBlock::Map(growable.Get()).has_value()) << "a block that could still grow";

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const TDescriptor reading(pipeEnds[0]);
    const TDescriptor writing(pipeEnds[1]);
    EXPECT_FALSE(TMappedBlock::Map(reading.Get()).has_value()) << "a pipe is no block";

    // The mmap call rejects a length of zero, so an empty block has no view to offer: it counts as
    // mapped, with size 0 and a null pointer.
    const TDescriptor empty = SealedBlock(nullptr, 0);
    const std::optional<TMappedBlock> mapped = TMappedBlock::Map(empty.Get());
    ASSERT_TRUE(mapped.has_value()) << "an empty block is a block";
    EXPECT_EQ(mapped->Size(), 0u);
    EXPECT_EQ(mapped->Data(), nullptr);
}

TEST(SealedBlocks, PaddingIsZeroAndNothingChangesABlock)
{
    // The third argument asks for padding behind the data, and the padding counts in the block's
    // size: 3 bytes of text plus SPI_SUPPORT_CHECK_BYTES.
    const TDescriptor block = SealedBlock("abc", 3, SPI_SUPPORT_CHECK_BYTES);
    const std::optional<TMappedBlock> mapped = TMappedBlock::Map(block.Get());
    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(mapped->Size(), 3u + SPI_SUPPORT_CHECK_BYTES);
    EXPECT_EQ(std::memcmp(mapped->Data(), "abc", 3), 0);
    for (size_t i = 3; i < mapped->Size(); ++i) ASSERT_EQ(mapped->Data()[i], 0) << "padding byte " << i;

    EXPECT_EQ(::write(block.Get(), "x", 1), -1) << "a sealed block took a write";
    EXPECT_NE(::ftruncate(block.Get(), 1), 0) << "a sealed block shrank";
    // The mapping must be MAP_SHARED for this check, because a private writable one changes only
    // its own copy and the write seal permits it.
    EXPECT_EQ(::mmap(nullptr, 3, PROT_READ | PROT_WRITE, MAP_SHARED, block.Get(), 0), MAP_FAILED)
        << "a sealed block was mapped writable";
}

// The blocks a host hands results back in are made by the program at a size it chose: the host
// can fill them but not resize them, and once sealed they are the program's to read.
TEST(SealedBlocks, AResultBlockKeepsItsSizeAndIsSealedOnlyOnceNoWritableViewRemains)
{
    const TDescriptor block = SizedBlock(4);
    ASSERT_TRUE(block.Valid());
    EXPECT_NE(::ftruncate(block.Get(), 1 << 30), 0) << "the host grew the block";
    // Seven bytes offered to a block of four are turned down whole, not cut to fit.
    EXPECT_FALSE(FillBlock(block.Get(), "toolong", 7)) << "a result of another size";
    EXPECT_FALSE(TMappedBlock::Map(block.Get()).has_value()) << "a block the host can still write";

    // The kernel won't add a write seal while a shared writable mapping exists. The view therefore
    // has to be unmapped before the sealing further down can succeed.
    void* view = ::mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, block.Get(), 0);
    ASSERT_NE(view, MAP_FAILED);
    EXPECT_FALSE(SealAgainstWriting(block.Get())) << "sealed under a writable view";
    ::munmap(view, 4);

    ASSERT_TRUE(FillBlock(block.Get(), "abcd", 4));
    ASSERT_TRUE(SealAgainstWriting(block.Get()));
    // The second argument is the largest size the caller accepts, the bound itself included: a
    // block of 4 bytes fails against 3 and passes against 4.
    EXPECT_FALSE(TMappedBlock::Map(block.Get(), 3).has_value()) << "a block over its bound";
    const std::optional<TMappedBlock> mapped = TMappedBlock::Map(block.Get(), 4);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->Data()), mapped->Size()), "abcd");
    EXPECT_FALSE(FillBlock(block.Get(), "wxyz", 4)) << "a sealed block was filled again";
}
