#pragma once

// The study rules of a local media item: which sentences still need study, which comes next,
// how a completed sentence is scheduled for review, which words of a cue are typed and how a cue
// is shown with the words not yet found masked. Pure functions over the immutable records: no
// state, no files, no exceptions for well-formed input. The library screen runs the pending rule
// over thousands of items, so the millisecond overloads exist to take "now" once per pass.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "library/local_media.h"
#include "review_ai/local_review_plan.h"

// Whether sentence `index` still needs study or is due for review: never when ignored; always
// when not yet mastered (failed or not); a mastered one only from its reviewAt time on, and never
// again when it has none.
bool localSentencePending(const LocalMediaItem& item, int index, qint64 nowMs);
bool localSentencePending(const LocalMediaItem& item, int index, const QDateTime& now);

// The sentences done at `now`: mastered, not ignored and not due for review (cues that exist only).
int localDoneSentenceCount(const LocalMediaItem& item, qint64 nowMs);
int localDoneSentenceCount(const LocalMediaItem& item, const QDateTime& now);

// The next pending sentence after `index`, cyclically (any int, negatives wrap), so `index`
// itself is tried last; none when nothing is pending or the item has no cues.
std::optional<int> nextLocalPendingSentence(const LocalMediaItem& item, int index, qint64 nowMs);
std::optional<int> nextLocalPendingSentence(const LocalMediaItem& item, int index,
                                            const QDateTime& now);

// The item with sentence `index` completed: mastered, no longer ignored or wrong, and due again
// by the plan. A failed sentence starts a review round (due after the first interval); a review
// inside a running round is due at the next cumulative interval not yet reached, counted from
// the round's start; a sentence known at the first try, or one whose round is over, is due a
// year later and counts as having finished its round. History and notes are left alone.
LocalMediaItem completeLocalSentence(const LocalMediaItem& item, int index, const QDateTime& now,
                                     const LocalReviewPlan& plan);

// The words of a cue the learner has to type, normalised, without duplicates, in order of first
// occurrence. A word is a run of ASCII letters and apostrophes (straight or curly) with at least
// two characters and one letter, so "I" and "a" never count.
QStringList localLearningWords(const QString& text);

// A typed text (or a word of a cue) made comparable: curly quotes become "'", everything but
// ASCII letters, digits and "'" goes, letters are lower-cased.
QString localLearningInput(const QString& text);

// `text` with every word whose normalised form is not in `found` replaced by one "_" per UTF-16
// unit. One-character runs, runs without a letter and everything between runs stay as they are.
QString localMaskedSentence(const QString& text, const QSet<QString>& found);
