// Pictures whose loading waits at a gate the test opens: a file that converts for as long as the
// test wants, on whichever thread loads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Picture.h"
#include "Streams.h"

// The gate of the ".gated" files, registered for its life. Loads wait at it in the order they
// arrive, one let through per Open.
class TGate {
public:
    TGate();
    ~TGate();
    TGate(const TGate&) = delete;
    TGate& operator=(const TGate&) = delete;

    // The loads that have reached the gate, let through or not.
    int Arrived() const
    {
        const std::lock_guard hold(lock_);
        return arrived_;
    }
    // Lets the next load through, whether it waits already or comes later.
    void Open()
    {
        const std::lock_guard hold(lock_);
        ++opened_;
        changed_.notify_all();
    }
    // Called by a load: waits for its turn, false when nobody let it through in time (the window
    // did not get to handle its events while the file loaded).
    bool Pass()
    {
        std::unique_lock hold(lock_);
        const int turn = ++arrived_;
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return opened_ >= turn; });
    }

    static inline TGate* Current = nullptr;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int opened_ = 0;
};

// Reports 40 % before the gate and 70 % after it, then becomes a 2 x 2 bitmap; a file that
// starts with "x" fails after the gate.
class TGatedPicture : public TBitmap {
public:
    VESK_GRAPHIC_CLASS()
    void LoadFromStream(TStream& stream) override
    {
        Progress(this, psStarting, 0, false, Rect(0, 0, 0, 0), "");
        Progress(this, psRunning, 40, false, Rect(0, 0, 0, 0), "");
        if (TGate::Current == nullptr || !TGate::Current->Pass())
            throw EInvalidGraphic("the gate stayed shut: nobody opened it while the file loaded");
        Progress(this, psRunning, 70, false, Rect(0, 0, 0, 0), "");
        char first = 0;
        stream.Read(&first, 1);
        if (first == 'x') throw EInvalidGraphic("a gated picture made to fail");
        SetPixelFormat(pf24bit);
        SetSize(2, 2);
        Progress(this, psEnding, 100, false, Rect(0, 0, 2, 2), "");
    }
};
inline const TGraphicClassInfo TGatedPicture::Class{"TGatedPicture", &TBitmap::Class,
                                                    CreateGraphic<TGatedPicture>};

inline TGate::TGate()
{
    Current = this;
    TPicture::RegisterFormat("gated", "Gated pictures", &TGatedPicture::Class);
}

inline TGate::~TGate()
{
    TPicture::UnregisterGraphicClass(&TGatedPicture::Class);
    Current = nullptr;
}
