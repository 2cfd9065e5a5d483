#pragma once
// What one save of one file came to, in one value: the code, the reason in
// words where the writers knew more than the code, whether the file was
// replaced without the system confirming it is on disk, and which texts had
// to be cut to their IIM maxima. Every save road (an editor's save, Save As,
// a multi-file save, a batch insert, the batch writers) gets this value back
// from QVAsset::Save / QVAsset::SaveAs and tells the user from it, in one
// place; nothing below the command shows it or keeps it for a later pull.

#include <QStringList>
#include <memory>
#include <utility>

#include "nimb/NimbTypes.h"

class QVSaveLater;

struct QVSaveOutcome {
    // kNoErr: saved. kErrFileBusy: another program changed the file since its
    // caption was read (nothing written). kErrUserCancelled: the save did not
    // run and the user knows why (a check said so, or the user said no). Any
    // other code: the save failed and the file reads as before.
    NimbErr code = kNoErr;
    // Why, ready to show, when the writers know more than the code says (a
    // refusal of the save plan, a file layout the writer will not touch, a
    // read-only file, a picture saved without its sidecar). Every refusal of
    // the program's own carries one; it is empty only for a save that went
    // through and for a failure of the system that the code's own words tell
    // (QVSaveReason::IsToldByCode).
    NimbWString reason;
    // The file was replaced, but the system could not confirm that the new
    // version is on disk. The save counts as done (code kNoErr).
    bool unconfirmed = false;
    // The fields whose texts the save cut to their IIM maxima, named as
    // "2:120 Caption/Abstract"; filled whether or not the write succeeded.
    QStringList cutFields;
    // What a save that went through could not carry into the new file, each
    // ready to show (the properties of an Extended XMP that could not be
    // read); empty for a save that failed.
    QStringList notes;
    // Set while the file waits for its batch's group commit (code kNoErr so
    // far): the outcome comes through it, after the rename. Only a road that
    // opened a QVSaveBatch::GroupScope meets one.
    std::shared_ptr<QVSaveLater> later;

    bool Pending() const { return !!later; }
    bool Saved() const { return code == kNoErr; }
    // Another program changed the file since it was read: a caller that saves
    // many files without asking names it among those skipped.
    bool ChangedByOther() const { return code == kErrFileBusy; }

    // A refusal without `why` gets the words of its code (QVSaveReason).
    static QVSaveOutcome Failed(NimbErr err, NimbWString why = {});
};
