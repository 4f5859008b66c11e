// Subtitle lists to WebVTT, byte for byte as quorvale-convert converts them.

/** The options of a conversion: quorvale-convert's options of the same names. */
export interface ConvertOptions {
  /** Frames a second, as --frame-rate takes it: 25, 29.97 or '23.976'. */
  frameRate?: number | string;
  /** How the times count, as --timecode takes it: 'clock' (the default) or 'smpte'. */
  timecode?: 'clock' | 'smpte';
  /** A time to move every cue by, as --offset takes it: '-10:00:00:00' or '-00:59:58.500'. */
  offset?: string;
  /**
   * Check each cue against the limits of delivery guidelines, as --guidelines does: true for the
   * default limits, or the limits to check against (each as its option: maxCps as --max-cps, ...).
   */
  guidelines?:
    | boolean
    | {
        maxCps?: number | string;
        maxChars?: number;
        maxLines?: number;
        minDuration?: number | string;
        maxDuration?: number | string;
        minGap?: number;
      };
  /** The code page of lines that are not UTF-8, as --encoding takes it: 'cp949', 'shift_jis', ... */
  encoding?: string;
}

export interface Cue {
  /** The line of the list the cue starts on, from 1. */
  line: number;
  /** Milliseconds; null where the list's times are no WebVTT times. */
  start: number | null;
  end: number | null;
  /** The cue's text as the list has it, '\n' between its lines. */
  text: string;
}

export interface Warning {
  line: number;
  /** In quorvale-convert's words. */
  message: string;
  /** For a warning of the guidelines: the limit it is about, as its option names it ('max-cps'). */
  guideline?: string;
}

export interface ConvertResult {
  /** Exactly what quorvale-convert writes with the same options. */
  vtt: Uint8Array;
  /** Empty where the options say cues: false. */
  cues: Cue[];
  warnings: Warning[];
  /** Lines before the first cue, which no cue can take. */
  linesPassedOver: number;
}

export interface StreamReport {
  /** The number of cues written. */
  cues: number;
  /** The first 1000 warnings. */
  warnings: Warning[];
  /** The warnings past the first 1000. */
  moreWarnings: number;
  linesPassedOver: number;
}

export type ListBytes = Uint8Array | ArrayBuffer | ArrayBufferView | Blob;

/**
 * Converts one subtitle list (its bytes, in any encoding quorvale-convert reads) into WebVTT.
 * Rejects with a TypeError or a RangeError naming the option for an option it does not take.
 */
export function convert(input: ListBytes, options?: ConvertOptions & { cues?: boolean }): Promise<ConvertResult>;

/**
 * A list's bytes in, its .vtt's bytes out, in bounded memory: file.stream().pipeThrough(new VttStream()).
 * A bad option errors the stream with a TypeError or a RangeError naming it.
 */
export class VttStream extends TransformStream<Uint8Array | ArrayBuffer | ArrayBufferView, Uint8Array> {
  constructor(options?: ConvertOptions);
  /** Resolves once the .vtt is complete; rejects where the stream errors. */
  readonly report: Promise<StreamReport>;
}

/**
 * Loads the WebAssembly core now, or from elsewhere than beside this module (a URL, its bytes or a
 * compiled module). Optional: convert() and VttStream load it when first used.
 */
export function init(options?: {
  module?: string | URL | BufferSource | WebAssembly.Module;
  streamModule?: string | URL | BufferSource | WebAssembly.Module;
}): Promise<void>;
