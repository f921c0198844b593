// Card data hidden in a copy of a text or buffer before it is logged. Every
// card number of the tree is cut by starCardField, in whatever form a log or
// an answer shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace basalt::base {

// Stars (sets to `mask`) every character of [data, data + length) but the
// first `head` and the last `tail`; a field of head + tail characters or
// fewer stays as it is.
void starCardField(char* data, size_t length, size_t head, size_t tail, char mask = '*');

// A copy of a field that holds a card number, cut by starCardField:
// "4000001234567899" -> "400000******7899".
std::string maskCardField(std::string_view field, size_t head = 6, size_t tail = 4);

// A copy of the data with card data starred: every run of 13 to 19 digits
// that passes the Luhn check keeps its first six and last four digits, the
// rest become '*' (a date and time "yyyyMMddHHmmss[fff]" is no card number).
// Written in a card's grouping (groups of four with a last group of one to
// four digits, or 4-6-4 and 4-6-5) split by one separator kind throughout
// (a blank, dash, underscore, dot, slash, tab or two blanks: "4532 0151 2345
// 6789", "4111-1111-1111-1111", "4000_0012_3456_7899"; all the groups that
// dashes join, so a GUID holds none) such a number keeps six and four of its
// digits and its separators; any other joining of numbers is none. A number
// glued by a sign to the group before ("127.0.0.1:5000 4000 ...") and an
// IBAN ("DE32 5398 ...", "NL98WEST1733...") are none of its groups.
// In track data the card number (a run of 12 to 19 digits)
// is cut the same way and what follows its separator is starred:
//   track 2 "4000001234567899=2912201..."    every digit after the "=" (also
//           "|", and "^" where no name follows);
//   packed  "4000001234567899D2912201...F"   every digit after the "D" (a
//           Luhn-valid number and 7 digits at least after it; the pad "F"
//           stays);
//   track 1 "%B4000001234567899^NAME/TEST^2912201...?"  the name between the
//           two "^" (26 characters at most; a "%" ends it only where it
//           opens the next track, "%B" and a digit) and every digit after
//           the second.
// Where two cards' data meet, each card is masked on its own: a number in
// another card's track data that passes the Luhn check and opens a track of
// its own is cut and its track starred; one that fails is that card's data,
// starred whole with the track it reads as.
// Track data behind a number a caller cut already ("400000******7899=...",
// or starred whole) is starred the same way. A packed track 2 of a number
// that fails the Luhn check is one where it reads as one word of digits, an
// expiry month after the "D"; a track 1 that the text cuts off in its name
// ("%B4000001234567899^DOE/JO") has that name starred to the end.
// No card number is taken from the hex word of a key (32 hex characters or
// more with A, B, C or E among them).
// Card data under its EMV tag as byte cells ("5A 08 40 00 00 12 34 56 78
// 99", "57 13 ... D2 91 ...", "9F 6B 13 ...", "56 2F 42 34 ...", "99 08 ...")
// or as one hex word of tag, length and value ("5A084000001234567899",
// "9F6B13...D...F"): the number's digits cut, those after a track's "D"
// starred, a track 1 (56), the discretionary data of the tracks (9F1F,
// 9F20) and the PIN data (99) starred whole. A hex word that reads whole as
// a chain of such items, from its start or after up to four leading bytes
// (a frame's header, a length prefix, a template's tag and length), has the
// value of a tag no table lists read by shape as BCD digits, and no card
// number starts in the tag or length of another element
// ("9F0206000000570665" is an amount, also in "00 09 9F 02 06 ...").
// Values under a card-data name (cardDataNameOf), wherever they stand, are
// masked as maskNamedValue masks them (only a value of the shape of the
// name's data), the separators kept:
//   NAME=value, NAME: value   blanks around the sign or none ("PinBlock:
//             7C1E...", "CVV2 = 123;", "PIN BLOCK = 7C 1E 4A 90 ..."): in
//             quotes up to the closing one, byte cells as far as they go,
//             otherwise as far as letters, digits and * - . _ go (in a
//             track also = ^ / % ?), so a name glued after the value
//             ("CVC = 550/sPinBlock = ...") is read on its own;
//   <NAME ...>text            an XML element's text, up to the next "<";
//   "name": value             a JSON member in a line (a string, number,
//             object or array), also with its quotes escaped inside a JSON
//             string;
//   NAME 5A3C9E71B2D4F086     a PIN block after a secret's name and a blank:
//             sixteen hex characters (a run in them cut as a card number
//             too), or eight byte cells;
//   F52=..., [052]..., DE 52: ..., 052: ..., F52 len=16 val=...  the PIN
//             data field of an ISO 8583 message; "T99 L08 V..." a tag's.
// Escapes and references are undone once, in a view of the text with the
// place each byte came from (JSON escapes, read again once where undoing
// them leaves escapes; XML character and entity references; URL escapes of
// any byte and a "+" between digits; the quoted-printable "=3D"); the parts
// of the view around them are masked as above and every character that
// stands for a changed byte is starred.
// Card data is found by its shape in whatever encoding the text carries it:
// the hex of its text (one word or byte cells), BCD digits in byte cells,
// Base64 of its text, URL escapes, CDATA, an element's text on a line of its
// own; the text each stands for is masked as above and every character
// that stands for a changed byte is starred. A number under a name that
// gives it another meaning (a merchant or terminal id, an amount, an RRN, a
// receipt number, an INN, a date or time) is no card number.
// Names decide only what has no shape of its own (a PIN block, a code, a
// number that fails the Luhn check), also after the name and a blank
// ("PinData 7C1E...", "CVV2 456") and under the abbreviations of pin-pad
// logs (EPB, PinBlk, CardNum, PANNO, TRK1, TRK2); the ISO 8583 fields of the
// card number, tracks and PIN data (2, 34, 35, 36, 45, 52) and the EMV
// elements of them (5A, 56, 57, 9F1F, 9F20, 9F6B, 99) by their number in
// every notation ("F2=", "[002]", "DE 2:", "Field 052 (LLVAR):", "Tag 99:",
// "[99]", "tag=99 len=08 val=", <field id="52" value="..."/>). A chip-data
// tag is read only where a TLV item can stand (see maskCardBytesInPlace).
// Other bytes are copied unchanged, so the length is kept.
std::string maskCardData(std::string_view data);

// The bytes of a dump of outside data masked in place: the values under
// the EMV tags of card data in their binary form (BCD: 5A the card number,
// 57 and 9F6B track 2, 56 track 1, 99 the PIN data of eight bytes) by the
// tag rules, each byte that holds a hidden digit set to '*', then the bytes
// as a text as maskCardData masks it, the clear bytes too (a value hidden up
// to inside a number of the text leaves none of its middle). A tag is read
// where a TLV item can stand: in the chain of items from the start, between
// the edges of a field (a control byte, a sign, a bracket, a blank) or
// before items that reach the end; a card number or track 2 whose digits
// pass the Luhn check wherever it stands. Any other 0x99 of a frame is no
// tag. The length is kept.
void maskCardBytesInPlace(void* data, size_t length);

// maskCardData into out (its room is kept: a caller that logs many texts
// reuses one buffer).
void maskCardDataInto(std::string& out, std::string_view data);

// The same masking over a buffer the caller owns (already a copy).
void maskCardDataInPlace(char* data, size_t length);

// maskCardDataInPlace with each pass walking the whole text itself, as for a
// text longer than the first walk maps (4 KB): the same result, slower. For
// the tests that hold the two side by side.
void maskCardDataInPlaceUnmapped(char* data, size_t length);

// Kinds of member, tag or key names by the data their values hold.
enum class CardDataName { None, CardNumber, Secret };

// The kind of a name by its words (split at a change of case, '_', '-',
// '.', digits and blanks): it names card data when a card-data word (pan,
// card number, track, PIN, PIN block, PIN data, CVV, CVC, CVD, security
// code) is its last word or only words of a holder or an encoding (data,
// value, hex, enc, obj, str, code, block, equivalent) follow it, with any
// head: "EncPinBlock", "PinBlockHex", "CardCVV2", "cvv2Code", "track_2",
// "PIN BLOCK", "sPinBlock", "PrDataTrack2". A name in capitals written as
// one word is read by the card-data word at its end ("SPINBLOCK",
// "ENCPINBLOCK"), one of single letters as one word ("c.v.v"). ISO 8583
// field 52 ("F52", "DE 52") holds the PIN data. A card-data word that
// another word follows ("RecvTrackTimeout", "PinBlockLen", "CvvRequired")
// names a setting: none.
CardDataName cardDataNameOf(std::string_view name);

// A named value as a log shows it, when it has the shape of the name's data
// (13 to 19 digits for a card number, a track with its "=", "D" or "^", hex
// for a PIN block, 4 to 12 digits for a PIN, 3 or 4 digits for a
// verification code): a card number cut (first six, last four), a track,
// PIN block or verification code all starred; a value of another shape
// ("IsReadTrack1" "1") and any value under another name through
// maskCardData. The length is kept.
std::string maskNamedValue(std::string_view name, std::string_view value);

// A JSON text as a log shows it: the values of members named as card data
// (cardDataNameOf) masked where they stand as maskNamedValue does (an array
// or object value in all it holds when it holds a value of that shape, or
// the text cuts it off), then the
// whole text through maskCardData. The length is kept, so it also serves a
// dump of the bytes.
std::string maskCardDataInJson(std::string_view json);

} // namespace basalt::base
