// chanbench: the yardstick for zoze's message benchmark. One worker receives one-character
// messages from an unbuffered channel and runs an empty loop of NumGoroutineWork turns per
// message; the main goroutine's 10,000,000 sends are timed, on one processor (GOMAXPROCS 1).
// Prints the same three lines as `zoze hardware bench`.
package main

import (
	"fmt"
	"runtime"
	"time"
)

const (
	numMessages      = 10_000_000
	numGoroutineWork = 1
)

func worker(messages <-chan string) {
	for range messages {
		for turn := 0; turn < numGoroutineWork; turn++ {
		}
	}
}

func main() {
	runtime.GOMAXPROCS(1)
	messages := make(chan string)
	go worker(messages)
	started := time.Now()
	for sent := 0; sent < numMessages; sent++ {
		messages <- "x"
	}
	seconds := time.Since(started).Seconds()
	perSecond := numMessages / seconds
	fmt.Printf("\tSeconds\t%v\n", seconds)
	fmt.Printf("\tMessage per Second\t%f\n", perSecond)
	fmt.Printf("\tWork per Second\t%f\n", perSecond*numGoroutineWork)
}
