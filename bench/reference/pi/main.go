// pi: the yardstick for zoze's Pi benchmark. It computes the same text, "3." and the next n-1
// digits of pi, truncated, with Machin's formula pi = 16 arctan(1/5) - 4 arctan(1/239) on
// fixed-point integers of math/big (ten guard digits, every division truncating), and prints
// how long that took.
//
//	pi [-n DIGITS] [-print]
//
// Output: "elapsed_s=SECONDS digits=N sha256=HEX", or the digits themselves with -print.
package main

import (
	"crypto/sha256"
	"flag"
	"fmt"
	"math/big"
	"time"
)

// arctanInverse returns arctan(1/x) scaled by `one`: the alternating series of
// one / ((2k+1) x^(2k+1)) until a term truncates to zero.
func arctanInverse(x int64, one *big.Int) *big.Int {
	power := new(big.Int).Quo(one, big.NewInt(x)) // one / x^(2k+1)
	total := new(big.Int).Set(power)
	xSquared := big.NewInt(x * x)
	term, divisor := new(big.Int), new(big.Int)
	for k := int64(1); ; k++ {
		power.Quo(power, xSquared)
		term.Quo(power, divisor.SetInt64(2*k+1))
		if term.Sign() == 0 {
			return total
		}
		if k%2 == 1 {
			total.Sub(total, term)
		} else {
			total.Add(total, term)
		}
	}
}

// piText returns pi with n significant digits, truncated.
func piText(n int) string {
	one := new(big.Int).Exp(big.NewInt(10), big.NewInt(int64(n+10)), nil)
	a := arctanInverse(5, one)
	a.Mul(a, big.NewInt(16))
	b := arctanInverse(239, one)
	b.Mul(b, big.NewInt(4))
	digits := a.Sub(a, b).String()
	return digits[:1] + "." + digits[1:n]
}

func main() {
	n := flag.Int("n", 50000, "significant digits")
	show := flag.Bool("print", false, "print the digits instead of the timing")
	flag.Parse()
	started := time.Now()
	text := piText(*n)
	elapsed := time.Since(started)
	if *show {
		fmt.Println(text)
		return
	}
	fmt.Printf("elapsed_s=%.6f digits=%d sha256=%x\n", elapsed.Seconds(), len(text)-1,
		sha256.Sum256([]byte(text)))
}
