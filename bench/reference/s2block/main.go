// s2block: the Go S2 package's whole-buffer block codec, as an oracle for zoze's lib/s2 and a
// yardstick for bench/s2 and bench/compress. A block is unframed: the decoded length as a
// varint, then the elements.
//
//	s2block c IN OUT    S2 block
//	s2block cs IN OUT   Snappy-compatible block
//	s2block d IN OUT    decodes either kind; exits 1 on a damaged block
package main

import (
	"fmt"
	"os"

	"github.com/klauspost/compress/s2"
)

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, "s2block: "+format+"\n", args...)
	os.Exit(1)
}

func main() {
	if len(os.Args) != 4 {
		fmt.Fprintln(os.Stderr, "usage: s2block c|cs|d IN OUT")
		os.Exit(2)
	}
	mode, inPath, outPath := os.Args[1], os.Args[2], os.Args[3]
	input, err := os.ReadFile(inPath)
	if err != nil {
		fail("%v", err)
	}
	var output []byte
	switch mode {
	case "c":
		output = s2.Encode(nil, input)
	case "cs":
		output = s2.EncodeSnappy(nil, input)
	case "d":
		if output, err = s2.Decode(nil, input); err != nil {
			fail("%s: %v", inPath, err)
		}
	default:
		fail("unknown mode %q", mode)
	}
	if err := os.WriteFile(outPath, output, 0o644); err != nil {
		fail("%v", err)
	}
}
