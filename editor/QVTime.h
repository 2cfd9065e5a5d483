#pragma once
// A time of day of the caption fields: hour, minute and second, each of
// which may be unset (-1), with the text form "hh:mm:ss". Midnight is
// "00:00:00"; an empty text is an unset time; a time with only some parts
// set has no text and is not valid.

#include "nimb/NimbObject.h"

class QVTime : public NimbObject {
    NIMB_DECLARE_CLASS(QVTime)
public:
    static constexpr int32_t kUnset = -1;

    QVTime();
    ~QVTime() override;

    NimbErr Init() override;

    static int32_t CurrentHour();
    static int32_t CurrentMinute();
    static int32_t CurrentSecond();
    static NimbWString NowText();

    virtual void InitWith(int32_t hour, int32_t minute, int32_t second);
    virtual void Set(int32_t hour, int32_t minute, int32_t second);
    virtual void Get(int32_t& outHour, int32_t& outMinute, int32_t& outSecond) const;
    virtual int32_t GetHour() const { return iHour; }
    virtual void SetHour(int32_t hour) { iHour = hour; }
    virtual int32_t GetMinute() const { return iMinute; }
    virtual void SetMinute(int32_t minute) { iMinute = minute; }
    virtual int32_t GetSecond() const { return iSecond; }
    virtual void SetSecond(int32_t second) { iSecond = second; }
    virtual NimbWString GetDisplayText() const { return GetText(); }
    virtual bool Normalize() { return IsValid(); }
    virtual bool IsValid() const;
    virtual bool IsEmpty() const {
        return iHour == kUnset && iMinute == kUnset && iSecond == kUnset;
    }
    virtual void SetUnset() { Set(kUnset, kUnset, kUnset); }
    virtual void SetNow();
    // "h:mm", "hh:mm" or "hh:mm:ss" (one or two digits a part, each in its
    // range). The time is reset first: an empty text leaves it unset and
    // answers true; any other text that is no time leaves it unset and
    // answers false.
    virtual bool SetFromText(const NimbWString& text);
    // "hh:mm:ss" of a valid time; "" for an unset or partly set one.
    virtual NimbWString GetText() const;

private:
    int32_t iHour = 0;
    int32_t iMinute = 0;
    int32_t iSecond = 0;
};
