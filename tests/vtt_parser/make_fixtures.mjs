// Writes small subtitle lists that each show one thing the converter must get right, and prints what
// webvtt-parser should read back from the .vtt written for each (the JSON that check_vtt.mjs takes).
//
// usage: node make_fixtures.mjs DIR > expectations.json
// Paths in the JSON are relative to the parent of DIR, where the converter is pointed.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const outDir = process.argv[2];
if (!outDir) {
    console.error('usage: node make_fixtures.mjs DIR > expectations.json');
    process.exit(2);
}
const prefix = path.basename(outDir);

// Seconds, the way a WebVTT reader adds up a timestamp.
const at = (h, m, s, ms) => h * 3600 + m * 60 + s + ms / 1000;
const p2 = (n) => String(n).padStart(2, '0');

const lines = (list, eol, finalEol = true) => list.join(eol) + (finalEol ? eol : '');
const utf8 = (s) => Buffer.from(s, 'utf8');
// One byte per character: Windows-1252 text is written with its byte values (\x80..\xFF).
const bytes8 = (s) => Buffer.from(s, 'latin1');
const utf16le = (s) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(s, 'utf16le')]);
const utf16be = (s) => Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from(s, 'utf16le').swap16()]);

const cases = [];

// Every frame number 0..29 at 33 ms a frame, then the ones outside the table, and hours of three digits.
{
    const input = [];
    const cues = [];
    for (let f = 0; f < 30; f++) {
        input.push(`${f + 1} 00;01;${p2(f)};${p2(f)} 00;01;${p2(f + 1)};${p2(f)} frame ${f}`);
        cues.push({ start: at(0, 1, f, f * 33), end: at(0, 1, f + 1, f * 33), text: `frame ${f}` });
    }
    input.push('31 00;02;00;30 00;02;01;99 frames 30 and 99');
    cues.push({ start: at(0, 2, 0, 990), end: at(0, 2, 1, 999), text: 'frames 30 and 99' });
    input.push('32 00;02;02;-3 00;02;03;+7 frames -3 and +7');
    cues.push({ start: at(0, 2, 2, 0), end: at(0, 2, 3, 231), text: 'frames -3 and +7' });
    input.push('33 100;00;00;00 100;00;01;15 hours with three digits');
    cues.push({ start: at(100, 0, 0, 0), end: at(100, 0, 1, 495), text: 'hours with three digits' });
    // quorvale-convert warns of frames 30, 99 and -3: no second at 30 frames holds them.
    cases.push({ file: 'frames.txt', bytes: utf8(lines(input, '\n')), cues, warnings: 3 });
}

// Lines longer than the 259 characters of the original working buffer are translated in full.
{
    const long = 'The ferry leaves at half past nine; bring a coat, 100% of the deck is open. '.repeat(5).trim();
    const longContinuation = 'é'.repeat(130) + 'ж'.repeat(130);
    const head3 = '3 00;00;10;00 00;00;12;00 ';
    const text259 = 'x'.repeat(259 - head3.length);
    const head4 = '4 00;00;13;00 00;00;14;00 ';
    const text260 = 'y'.repeat(260 - head4.length);
    cases.push({
        file: 'long-lines.txt',
        bytes: utf8(
            lines(
                [
                    `1 00;00;01;00 00;00;05;00 ${long}`,
                    '2 00;00;06;00 00;00;09;00 short',
                    longContinuation,
                    head3 + text259,
                    head4 + text260,
                ],
                '\r\n',
            ),
        ),
        cues: [
            { start: 1, end: 5, text: long },
            { start: 6, end: 9, text: `short\n${longContinuation}` },
            { start: 10, end: 12, text: text259 },
            { start: 13, end: 14, text: text260 },
        ],
    });
}

// Text passes through literally: format directives, characters outside the basic plane, WebVTT markup
// the author wrote, tabs and runs of spaces; a cue line without text, and continuation lines.
cases.push({
    file: 'characters.txt',
    bytes: utf8(
        lines(
            [
                '1 00;00;01;00 00;00;02;00 Yes, 100%',
                '2 00;00;02;00 00;00;03;00 %s %d %n %% %1$s %ls {0} \\n \\',
                '3 00;00;03;00 00;00;04;00 🎬 Action! 👍🏽 𝄞',
                '4 00;00;04;00 00;00;05;00 <i>Italics</i>, <b>bold</b> &amp; <c.yellow>colour</c>',
                '5 00;00;05;00 00;00;06;00 tab\there  two  spaces ',
                '6 00;00;06;00 00;00;07;00    three spaces before',
                '7 00;00;07;00 00;00;08;00 日本語の字幕 · Ελληνικά · עברית',
                '8 00;00;08;00 00;00;09;00',
                '9 00;00;09;00 00;00;10;00',
                'takes the place of the empty text',
                '10 00;00;10;00 00;00;11;00 first',
                'and 00;00;01;00 is no time here',
                'third; line',
            ],
            '\n',
        ),
    ),
    cues: [
        { start: 1, end: 2, text: 'Yes, 100%' },
        { start: 2, end: 3, text: '%s %d %n %% %1$s %ls {0} \\n \\' },
        { start: 3, end: 4, text: '🎬 Action! 👍🏽 𝄞' },
        { start: 4, end: 5, text: '<i>Italics</i>, <b>bold</b> &amp; <c.yellow>colour</c>' },
        { start: 5, end: 6, text: 'tab\there  two  spaces ' },
        { start: 6, end: 7, text: '   three spaces before' },
        { start: 7, end: 8, text: '日本語の字幕 · Ελληνικά · עברית' },
        { start: 8, end: 9, text: '' },
        { start: 9, end: 10, text: 'takes the place of the empty text' },
        { start: 10, end: 11, text: 'first\nand 00;00;01;00 is no time here\nthird; line' },
    ],
});

// Cues whose timing a WebVTT reader refuses or misplays are written as the list has them; quorvale-convert
// warns of each (9 warnings: two for the line with one-digit hours), and the parser refuses every one of
// them but the cue with frame 45, which it shows at .999 of its second.
cases.push({
    file: 'bad-times.txt',
    bytes: utf8(
        lines(
            [
                '1 00;00;01;00 00;00;02;00 fine',
                '2 1;2;3;4 1;2;5;6 one-digit hours',
                '3 00;00;04;00 00;00;03;00 ends before it starts',
                '4 00;00;05;00 00;00;05;00 ends as it starts',
                '5 00;61;00;00 00;61;01;00 minutes of 61',
                '6 00;00;02;00 00;00;09;00 starts before the cue above',
                '7 00;00;10;00 00;0x;11;00 not digits',
                '8 00;00;12;45 00;00;13;00 frame 45',
            ],
            '\n',
        ),
    ),
    written: 8,
    warnings: 9,
    cues: [
        { start: 1, end: 2, text: 'fine' },
        { start: 2, end: 9, text: 'starts before the cue above' },
        { start: 4, end: 3, text: 'ends before it starts' },
        { start: 5, end: 5, text: 'ends as it starts' },
        { start: 12.999, end: 13, text: 'frame 45' },
    ],
    errors: [
        { message: 'Must be exactly two digits.', line: 6 },
        { message: 'End timestamp is not greater than start timestamp.', line: 9 },
        { message: 'End timestamp is not greater than start timestamp.', line: 12 },
        { message: 'You cannot have more than 59 minutes.', line: 15 },
        { message: 'Start timestamp is not greater than or equal to start timestamp of previous cue.', line: 18 },
        { message: 'Must be exactly two digits.', line: 21 },
    ],
});

// A bare "<" or "&" in a cue line is written as it stands (authors write markup), and the parser flags
// each; an arrow "-->" is written "--&gt;", so that the line is not taken for a new cue and lost.
cases.push({
    file: 'markup-chars.txt',
    bytes: utf8(
        lines(
            [
                '1 00;00;01;00 00;00;02;00 Tom & Jerry',
                '2 00;00;02;00 00;00;03;00 a < b',
                '3 00;00;03;00 00;00;04;00 A --> B',
                'and --> again',
                '4 00;00;04;00 00;00;05;00 after',
            ],
            '\n',
        ),
    ),
    written: 4,
    cues: [
        { start: 1, end: 2, text: 'Tom & Jerry' },
        { start: 2, end: 3, text: 'a < b' },
        { start: 3, end: 4, text: 'A --&gt; B\nand --&gt; again' },
        { start: 4, end: 5, text: 'after' },
    ],
    errors: [
        { message: 'Incorrect escape.', line: 5 },
        { message: 'Only <v> and <lang> can have an annotation.', line: 8 },
        { message: 'Incorrect start tag.', line: 8 },
    ],
});

// The same list with LF and with CR LF line ends gives the same cues: lines before the first cue passed
// over, blank and all-space lines, a continuation line, a lone CR inside a line, no final line end.
{
    const input = [
        'Title line before the first cue',
        '   (also before it)',
        '    ',
        '1 00;00;01;00 00;00;02;00 First',
        'continued',
        '',
        '2 00;00;03;00 00;00;04;00 A\rB',
        '   ',
        '3 00;00;05;00 00;00;06;00 Last, no final line end',
    ];
    const cues = [
        { start: 1, end: 2, text: 'First\ncontinued' },
        { start: 3, end: 4, text: 'AB' },
        { start: 5, end: 6, text: 'Last, no final line end' },
    ];
    cases.push({ file: 'lf.txt', bytes: utf8(lines(input, '\n', false)), cues, passedOver: 2 });
    cases.push({ file: 'crlf.txt', bytes: utf8(lines(input, '\r\n', false)), cues, passedOver: 2 });
}

// Encodings: the UTF-8 mark in front of a cue number, UTF-16LE with characters outside the basic plane
// and a final odd byte, UTF-16BE, and 8-bit lines decoded one by one (UTF-8 where valid, else
// Windows-1252) up to a byte 0x1A, which ends the input.
cases.push({
    file: 'utf8-bom.txt',
    bytes: Buffer.concat([
        Buffer.from([0xef, 0xbb, 0xbf]),
        utf8(lines(['1 00;00;01;00 00;00;02;00 Grüße', '2 00;00;02;00 00;00;03;00 Ça va'], '\r\n')),
    ]),
    cues: [
        { start: 1, end: 2, text: 'Grüße' },
        { start: 2, end: 3, text: 'Ça va' },
    ],
});
cases.push({
    file: 'utf16le-emoji.txt',
    bytes: Buffer.concat([
        utf16le(
            lines(
                ['1 00;00;01;00 00;00;02;00 Emoji 🎬 100%', 'second line 👍🏽', '2 00;00;03;00 00;00;04;00 € ≠ ∞'],
                '\r\n',
                false,
            ),
        ),
        Buffer.from([0x41]),
    ]),
    cues: [
        { start: 1, end: 2, text: 'Emoji 🎬 100%\nsecond line 👍🏽' },
        { start: 3, end: 4, text: '€ ≠ ∞' },
    ],
});
cases.push({
    file: 'utf16be.txt',
    bytes: utf16be(lines(['00;00;01;00 00;00;02;00 Big-endian ü', '00;00;02;10 00;00;03;20 𝄞 clef'], '\n')),
    cues: [
        { start: 1, end: 2, text: 'Big-endian ü' },
        { start: at(0, 0, 2, 330), end: at(0, 0, 3, 660), text: '𝄞 clef' },
    ],
});
cases.push({
    file: 'mixed-8bit.txt',
    bytes: Buffer.concat([
        utf8('1 00;00;01;00 00;00;02;00 café\n'),
        bytes8('2 00;00;02;00 00;00;03;00 caf\xe9 \x80 \x93quoted\x94 \x9c\r\n'),
        utf8('3 00;00;03;00 00;00;04;00 before the end\n'),
        bytes8('\x1a4 00;00;04;00 00;00;05;00 after 0x1A, never read\n'),
    ]),
    cues: [
        { start: 1, end: 2, text: 'café' },
        { start: 2, end: 3, text: 'café € “quoted” œ' },
        { start: 3, end: 4, text: 'before the end' },
    ],
});

// An empty list gives the header alone.
cases.push({ file: 'empty.txt', bytes: Buffer.alloc(0), cues: [] });

// In a folder walk ".txt" matches in any letter case, and the output takes ".vtt"; other files are left.
cases.push({
    file: 'nested/deeper/UPPER.TXT',
    vtt: 'nested/deeper/UPPER.vtt',
    bytes: utf8('00;00;01;00 00;00;02;00 upper-case extension\n'),
    cues: [{ start: 1, end: 2, text: 'upper-case extension' }],
});
mkdirSync(path.join(outDir, 'nested'), { recursive: true });
writeFileSync(path.join(outDir, 'nested', 'readme.md'), '00;00;01;00 00;00;02;00 not a subtitle list\n');

const expectations = {};
for (const c of cases) {
    const file = path.join(outDir, c.file);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, c.bytes);
    const vtt = `${prefix}/${c.vtt ?? c.file.replace(/\.txt$/, '.vtt')}`;
    const entry = { cues: c.cues };
    for (const key of ['written', 'passedOver', 'errors', 'warnings'])
        if (c[key] !== undefined) entry[key] = c[key];
    expectations[vtt] = entry;
}
process.stdout.write(JSON.stringify(expectations, null, 2) + '\n');
